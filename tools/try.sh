#!/usr/bin/env bash
# Builds addcursor if needed, then adds two entries to a fresh copy of the
# example gallery and shows what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The first build takes about a minute; its progress lines show it moving.
if [ ! -x "$root/build/addcursor" ]; then
  echo "== configuring $root/build"
  cmake -S "$root" -B "$root/build" -DADDCURSOR_TESTS=OFF >/dev/null
fi
echo "== building $root/build/addcursor"
# Only the progress lines and any error show; pipefail keeps the build's status.
if ! cmake --build "$root/build" --target addcursor -j "$(nproc)" 2>&1 | sed -u -n -e '/^\[/{p;d}' -e '/rror/p'; then
  echo "the build failed; run: cmake --build $root/build"
  exit 1
fi
echo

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
