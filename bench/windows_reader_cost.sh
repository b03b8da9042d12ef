#!/usr/bin/env bash
# What a run costs, under Wine, a reader that does not share deletion (the
# C runtime's fopen): a run holds the page sharing reading only, and such a
# reader is refused while it does. Run by hand, after building the Windows
# build with its tests; prints figures, checks nothing.
#
# Usage: bash bench/windows_reader_cost.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/${1:-build-win}"
runs=${2:-5}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
line='<div id="cursornew"><a href="#">Arrow</a> </div>'
page() {  # lines
  awk -v n="$1" -v line="$line" 'BEGIN { print "<!--new-->"; for (i = 1; i < n; i++) print line }' \
    > "$work/page"
}
for lines in 40 1000000; do
  page "$lines"
  echo "== a page of $lines lines ($(stat -c %s "$work/page") bytes), $runs runs"
  for _ in $(seq 1 "$runs"); do
    rm -rf "$work/run" && mkdir "$work/run" && cp "$work/page" "$work/run/cursor.hta"
    (cd "$work/run" && wine "$build/tests/waiting_program.exe" read-tries > ../tries.txt) &
    reader=$!
    sleep 1  # the reader is trying by then
    started=$(date +%s%N)
    status=0
    (cd "$work/run" && wine "$build/addcursor.exe" Arrow 1 a.cur 32 Arrow img/a.svg > /dev/null 2>&1) ||
      status=$?
    took=$((($(date +%s%N) - started) / 1000000))
    sleep 0.2
    touch "$work/run/stop"
    wait "$reader"
    echo "status $status in $took ms (Wine's start included); the reader: $(tr -d '\r' < "$work/tries.txt")"
  done
done
