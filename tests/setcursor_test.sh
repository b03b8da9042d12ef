#!/usr/bin/env bash
# Runs examples/setcursor.cmd under Wine's cmd and checks, with Wine's reg,
# what it set: with the reloadcursors.exe of the Windows build (build-win,
# as tools/test.sh builds it) beside it, with a stand-in for a reload that
# works, and with none. Wine cannot show that Windows reloads the pointer;
# what it can show is that the helper makes the documented call.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEDEBUG=-all
reload_exe=$root/build-win/reloadcursors.exe
if [ ! -f "$reload_exe" ]; then
  echo "FAILED: $reload_exe is missing; build the Windows build in build-win first"
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The gallery folder's space, ampersand and parentheses check the script's
# quoting of its own folder when it runs the helper from there.
work="$tmp/my gallery (&)"
mkdir "$work"
cp "$root/examples/setcursor.cmd" "$work/"
printf 'not a real cursor' > "$work/arrow.cur"
printf 'not a real cursor' > "$work/busy.ani"
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -static -o "$tmp/fake_reloadcursors.exe" \
  "$root/tests/support/fake_reloadcursors.cpp"
cd "$work"

passed=0
failures=0
check() {  # description, expected, actual
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
    passed=$((passed + 1))
  else
    echo "FAILED: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
# Runs setcursor.cmd with the given arguments, each one word of cmd's
# command line; its standard output and standard error, without CRs, go to
# out.txt and its exit status to status.
run() {
  local status=0
  rm -f reload-ran.txt
  wine cmd /c setcursor.cmd "$@" >out.txt 2>&1 || status=$?
  tr -d '\r' <out.txt >out.tmp && mv out.tmp out.txt
  echo "$status" >status
}
# Like run, for a command line written as is into a script: Wine quotes
# every argument that holds a space, so only a script can pass a quoted
# word the way a gallery entry's command line does.
run_line() {
  local status=0
  rm -f reload-ran.txt
  printf '@echo off\r\n%s\r\n' "$1" > line.cmd
  # No answer comes to a question (reg asks before it overwrites a value
  # it was not told to), and a run that waits for one is ended.
  timeout 120 wine cmd /c line.cmd >out.txt 2>&1 </dev/null || status=$?
  tr -d '\r' <out.txt >out.tmp && mv out.tmp out.txt
  echo "$status" >status
}
# shellcheck source=support/wine_pointer.sh
. "$root/tests/support/wine_pointer.sh"
pointer() { wine_pointer; }

folder="Z:${work//\//\\}"
later="it takes effect at the next sign-in"

echo "== the helper alone"
# Wine 8 implements no SPI_SETCURSORS: it answers ERROR_INVALID_SPI_VALUE
# (1439). Its relay trace shows the call as made: 0x57 is SPI_SETCURSORS,
# 2 is SPIF_SENDCHANGE.
status=0
WINEDEBUG=+relay wine "$reload_exe" 2>"$tmp/relay.txt" || status=$?
check "the helper fails where Windows refuses the reload" 1 "$status"
check "the helper calls SystemParametersInfoW(SPI_SETCURSORS, 0, NULL, SPIF_SENDCHANGE) once" 1 \
  "$(grep -ac 'Call user32\.SystemParametersInfoW(00000057,00000000,00000000,00000002)' "$tmp/relay.txt")"

echo "== the reload, with the build's helper beside the script"
cp "$reload_exe" reloadcursors.exe
run arrow.cur 1
check "a static cursor is accepted" 0 "$(cat status)"
check "the helper ran and its refusal leaves the pointer for the next sign-in" \
  "reloadcursors: Windows did not reload the cursors (SystemParametersInfoW error 1439)
Pointer set to $folder\\arrow.cur; $later" "$(cat out.txt)"
check "the pointer names the static cursor by its full path" "$folder\\arrow.cur" "$(pointer)"

echo "== the reload, with a stand-in helper"
cp "$tmp/fake_reloadcursors.exe" reloadcursors.exe
FAKE_RELOAD_STATUS=0 run busy.ani 2
check "an animated cursor is accepted" 0 "$(cat status)"
check "a reload that works puts the pointer in effect now" "Pointer set to $folder\\busy.ani" "$(cat out.txt)"
check "the helper runs, with no arguments" 0 "$(cat reload-ran.txt 2>/dev/null)"
check "the pointer names the animated cursor" "$folder\\busy.ani" "$(pointer)"
FAKE_RELOAD_STATUS=1 run arrow.cur 1
check "a reload that fails still sets the pointer" 0 "$(cat status)"
check "a failed reload says the pointer waits for the next sign-in" \
  "Pointer set to $folder\\arrow.cur; $later" "$(cat out.txt)"
check "the pointer is set after a failed reload" "$folder\\arrow.cur" "$(pointer)"
# A helper found anywhere but beside the script (here: the current folder,
# which cmd searches first) must not run.
mkdir elsewhere
mv reloadcursors.exe elsewhere/
(cd elsewhere && FAKE_RELOAD_STATUS=0 wine cmd /c ..\\setcursor.cmd ..\\busy.ani 2 >../out.txt 2>&1) || true
tr -d '\r' <out.txt >out.tmp && mv out.tmp out.txt
check "without a helper beside it the script runs none from the current folder" \
  "Pointer set to $folder\\busy.ani; $later|absent" \
  "$(cat out.txt)|$([ -e elsewhere/reload-ran.txt ] && echo ran || echo absent)"
rm -rf elsewhere

echo "== paths and arguments (no helper)"
run arrow.cur 1
check "without a helper the pointer is set for the next sign-in" \
  "Pointer set to $folder\\arrow.cur; $later" "$(cat out.txt)"
mkdir "My Cursors"
printf 'not a real cursor' > "My Cursors/hand.cur"
run My 'Cursors\hand.cur' 1
check "an unquoted path with a space is accepted" 0 "$(cat status)"
check "the words before the kind make the path" "Pointer set to $folder\\My Cursors\\hand.cur; $later" \
  "$(cat out.txt)"
check "the pointer names the unquoted path with a space" "$folder\\My Cursors\\hand.cur" "$(pointer)"
run busy.ani 2  # so that the next check sees a change of pointer
run_line 'setcursor.cmd "My Cursors\hand.cur" 1'
check "a quoted path with a space is accepted" 0 "$(cat status)"
check "the pointer names the quoted path with a space" "$folder\\My Cursors\\hand.cur" "$(pointer)"
# Quoted, a path may hold characters that cmd treats specially; if any of
# them were run, b.cmd would show INJECTED.
special='a&b (c)^d.cur'
printf 'not a real cursor' > "My Cursors/$special"
printf '@echo off\r\necho INJECTED\r\n' > b.cmd
run_line "setcursor.cmd \"My Cursors\\$special\" 1"
check "a quoted path with a space, &, ^ and parentheses is accepted" 0 "$(cat status)"
check "the path is shown, not run" "Pointer set to $folder\\My Cursors\\$special; $later" "$(cat out.txt)"
check "the pointer names the path with special characters" "$folder\\My Cursors\\$special" "$(pointer)"
run_line "setcursor.cmd \"My Cursors\\missing&b (c).cur\" 1"
check "a missing quoted path with special characters fails" 1 "$(cat status)"
check "the failure shows the path, not runs it" \
  "setcursor: no such cursor file: $folder\\My Cursors\\missing&b (c).cur" "$(cat out.txt)"

run missing file.cur 1
check "a missing cursor file fails" 1 "$(cat status)"
check "the failure names the whole path" "setcursor: no such cursor file: $folder\\missing file.cur" "$(cat out.txt)"
check "the pointer is unchanged after a failure" "$folder\\My Cursors\\$special" "$(pointer)"
run arrow.cur 3
check "a kind other than 1 or 2 is a usage error" 2 "$(cat status)"
run My Cursors 2 arrow.cur
check "a kind that is not the last word is a usage error" 2 "$(cat status)"
run 1
check "a kind without a path is a usage error" 2 "$(cat status)"
run
check "no arguments is a usage error" 2 "$(cat status)"
check "a usage error shows the usage" "usage: setcursor.cmd CURSORFILE 1|2" "$(cat out.txt)"
check "the pointer is unchanged after usage errors" "$folder\\My Cursors\\$special" "$(pointer)"

# What "if exist" accepts but is no cursor file is refused as a missing
# file is: a folder, a pattern, and a path ending in a backslash, which
# would end reg's quoted value early and take /f into it.
mkdir adir
while IFS='|' read -r line reason shown <&3; do
  run_line "$line"
  check "$line fails" 1 "$(cat status)"
  check "$line says why" "setcursor: not a cursor file ($reason): $folder\\$shown" "$(cat out.txt)"
  check "the pointer is unchanged after $line" "$folder\\My Cursors\\$special" "$(pointer)"
done 3<<'CASES'
setcursor.cmd "adir\" 1|a path ending in \|adir\
setcursor.cmd "arrow.cur\" 1|a path ending in \|arrow.cur\
setcursor.cmd adir 1|a folder|adir
setcursor.cmd "My Cursors" 2|a folder|My Cursors
setcursor.cmd "*.cur" 1|a pattern with * or ?|*.cur
setcursor.cmd "arr?w.cur" 1|a pattern with * or ?|arr?w.cur
CASES

echo "$passed passed, $failures failed"
[ "$passed" -gt 0 ] && [ "$failures" -eq 0 ]
