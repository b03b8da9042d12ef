#!/usr/bin/env bash
# Checks the example gallery's cursor files: that they still match the
# pictures they are made from, that the Windows ZIP ships them in cursors\,
# that Windows (here Wine) loads each one as a cursor with its hotspot and
# frames, and that setcursor.cmd in the unpacked ZIP, as a click on an
# entry runs it, takes each shipped file and sets the pointer.
# Needs the Windows build in the folder given (build-win by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-win}" && pwd)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 "$root/tools/make_cursors.py" --check

(cd "$build" && cpack -G ZIP -B "$tmp/packages" >/dev/null)
zip=$(echo "$tmp"/packages/addcursor-*.zip)
(cd "$tmp" && cmake -E tar xf "$zip")
gallery=$tmp/$(basename "$zip" .zip)
for file in arrow.cur arrow_l.cur hand.cur busy.ani busy_l.ani; do
  [ -f "$gallery/cursors/$file" ] || { echo "FAILED: the ZIP lacks cursors/$file"; exit 1; }
done
# Every entry of the ZIP's gallery names a shipped file of its kind: a .cur
# for a plain entry (1), an .ani for an animated one (2).
# The page writes each backslash of the path as \\ (a script string).
entries=$(grep -o "launch('setcursor.cmd [^']*')" "$gallery/cursor.hta" |
  sed -e 's/^launch(.setcursor\.cmd \(.*\) \([12]\).)$/\1 \2/' -e 's|\\\\|/|g')
[ -n "$entries" ] || { echo "FAILED: the ZIP's cursor.hta has no entries"; exit 1; }
while read -r file kind; do
  case "$kind:$file" in 1:*.cur | 2:*.ani) ;; *) echo "FAILED: entry kind $kind with $file"; exit 1 ;; esac
  [ -f "$gallery/$file" ] || { echo "FAILED: an entry sets $file, which the ZIP lacks"; exit 1; }
  echo "ok: the gallery's entry sets $file, shipped in the ZIP"
done <<<"$entries"

x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -static -municode -o "$tmp/load_cursors.exe" \
  "$root/tests/support/load_cursors.cpp" -lgdi32
# FILE, hotspot x and y, size, frames, and whether the hotspot is the tip
# (an opaque pixel) or the centre of the picture. These are the hotspots
# tools/make_cursors.py gives: the arrow's tip, the pointing finger's tip,
# the spinner's centre.
(cd "$gallery" && wine "$tmp/load_cursors.exe" \
  'cursors\arrow.cur' 6 3 32 1 tip \
  'cursors\arrow_l.cur' 12 6 64 1 tip \
  'cursors\hand.cur' 13 3 32 1 tip \
  'cursors\busy.ani' 16 16 32 12 centre \
  'cursors\busy_l.ani' 32 32 64 12 centre) | tr -d '\r'

# What a click on an entry runs, from the unpacked ZIP, for every shipped
# cursor file: setcursor.cmd first has the ZIP's reloadcursors.exe check
# that Windows loads the file as a cursor, static or animated, then sets it.
# shellcheck source=support/wine_pointer.sh
. "$root/tests/support/wine_pointer.sh"
for file in arrow.cur arrow_l.cur hand.cur busy.ani busy_l.ani; do
  kind=$([ "${file##*.}" = ani ] && echo 2 || echo 1)
  status=0
  (cd "$gallery" && wine cmd /c setcursor.cmd "cursors\\$file" "$kind") >"$tmp/out.txt" 2>&1 ||
    status=$?
  tr -d '\r' <"$tmp/out.txt"
  [ "$status" = 0 ] || { echo "FAILED: setcursor.cmd cursors\\$file $kind exited $status"; exit 1; }
  expected="Z:${gallery//\//\\}\\cursors\\$file"
  pointer=$(wine_pointer)
  if [ "$pointer" != "$expected" ]; then
    echo "FAILED: the pointer is [$pointer], not [$expected]"
    exit 1
  fi
  echo "ok: setcursor.cmd cursors\\$file $kind in the unpacked ZIP set the pointer to $pointer"
done
