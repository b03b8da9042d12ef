#!/usr/bin/env bash
# Builds addcursor if needed, then adds two entries to a fresh copy of the
# example gallery and shows what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ ! -x "$root/build/addcursor" ]; then
  cmake -S "$root" -B "$root/build" -DADDCURSOR_TESTS=OFF >/dev/null
fi
cmake --build "$root/build" --target addcursor >/dev/null

gallery=$(mktemp -d "${TMPDIR:-/tmp}/addcursor-gallery-XXXXXX")
cp -R "$root/examples/." "$gallery/"
cd "$gallery"

run() {
  echo "\$ addcursor $(printf '%q ' "$@")"
  local status=0
  "$root/build/addcursor" "$@" || status=$?
  echo
  echo "(exit status $status)"
  echo
}
run "Hand" 1 'cursors\hand.cur' 32 "Link select" img/hand.svg
run "Busy (large)" 2 'cursors\busy_l.ani' 64 "Spinning wait, large" img/busy.svg

echo "== new lines of $gallery/cursor.hta"
diff "$root/examples/cursor.hta" cursor.hta || true
