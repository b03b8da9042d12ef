#!/usr/bin/env bash
# Runs examples/setcursor.cmd under Wine's cmd and checks, with Wine's reg,
# what it set. Wine cannot show that Windows reloads the pointer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/setcursor.cmd" "$work/"
printf 'not a real cursor' > "$work/arrow.cur"
printf 'not a real cursor' > "$work/busy.ani"
cd "$work"

failures=0
check() {  # description, expected, actual
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
run() {  # prints the exit status of setcursor.cmd with the given arguments
  local status=0
  wine cmd /c setcursor.cmd "$@" >/dev/null 2>&1 || status=$?
  echo "$status"
}
pointer() {
  wine reg query 'HKCU\Control Panel\Cursors' /v Arrow 2>/dev/null | tr -d '\r' |
    awk '/Arrow/ { sub(/.*REG_EXPAND_SZ[ \t]+/, ""); print }'
}

folder="Z:$(echo "$work" | tr / '\\')"
check "a static cursor is accepted" 0 "$(run arrow.cur 1)"
check "the pointer names the static cursor by its full path" "$folder\\arrow.cur" "$(pointer)"
check "an animated cursor is accepted" 0 "$(run busy.ani 2)"
check "the pointer names the animated cursor" "$folder\\busy.ani" "$(pointer)"
check "a missing cursor file fails" 1 "$(run missing.cur 1)"
check "the pointer is unchanged after a failure" "$folder\\busy.ani" "$(pointer)"
check "a kind other than 1 or 2 is a usage error" 2 "$(run arrow.cur 3)"
check "no arguments is a usage error" 2 "$(run)"
echo "$(( 8 - failures )) passed, $failures failed"
[ "$failures" -eq 0 ]
