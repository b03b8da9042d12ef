#!/usr/bin/env bash
# Runs examples/setcursor.cmd under Wine's cmd and checks, with Wine's reg,
# what it set: with the reloadcursors.exe of the Windows build (build-win,
# as tools/test.sh builds it) beside it, with a stand-in for a reload that
# works, and with none. Wine cannot show that Windows reloads the pointer;
# what it can show is that the helper makes the documented call, and that
# its check lets through only files that Windows loads as cursors.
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
# Real cursor files, from the example gallery, and files that only look
# like ones: text and a picture given a cursor's name, and an empty file.
cp "$root/examples/cursors/arrow.cur" "$root/examples/cursors/busy.ani" "$work/"
printf 'not a real cursor' > "$work/notes.cur"
printf 'not a real cursor' > "$work/notes.ani"
: > "$work/empty.cur"
cp "$root/examples/img/hand.svg" "$work/picture.cur"
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -static -municode -o "$tmp/fake_reloadcursors.exe" \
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
  rm -f reload-ran.txt check-ran.txt
  wine cmd /c setcursor.cmd "$@" >out.txt 2>&1 || status=$?
  tr -d '\r' <out.txt >out.tmp && mv out.tmp out.txt
  echo "$status" >status
}
# Like run, for a command line written as is into a script: Wine quotes
# every argument that holds a space, so only a script can pass a quoted
# word the way a gallery entry's command line does.
run_line() {
  local status=0
  rm -f reload-ran.txt check-ran.txt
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
# What the script says when the build's helper is beside it: Wine refuses
# the reload, so the pointer waits for the next sign-in.
refused_reload="reloadcursors: Windows did not reload the cursors (SystemParametersInfoW error 1439)"
set_later() { printf '%s\nPointer set to %s; %s' "$refused_reload" "$1" "$later"; }

echo "== the helper alone"
# Wine 8 implements no SPI_SETCURSORS: it answers ERROR_INVALID_SPI_VALUE
# (1439). Its relay trace shows the call as made: 0x57 is SPI_SETCURSORS,
# 2 is SPIF_SENDCHANGE.
status=0
WINEDEBUG=+relay wine "$reload_exe" 2>"$tmp/relay.txt" || status=$?
check "the helper fails where Windows refuses the reload" 1 "$status"
check "the helper calls SystemParametersInfoW(SPI_SETCURSORS, 0, NULL, SPIF_SENDCHANGE) once" 1 \
  "$(grep -ac 'Call user32\.SystemParametersInfoW(00000057,00000000,00000000,00000002)' "$tmp/relay.txt")"
# Asked to check a file, the helper says whether Windows loads it as a
# cursor, static or animated, and reloads nothing. The name outside the
# ANSI code page (windows-1252 in this locale) must reach the loader intact.
cp arrow.cur 'flèche 矢印.cur'
while IFS='|' read -r expected what args <&3; do
  status=0
  eval "LC_ALL=C.UTF-8 WINEDEBUG=+relay wine \"\$reload_exe\" $args" 2>"$tmp/relay.txt" ||
    status=$?
  check "the check of $what exits $expected" "$expected" "$status"
  check "the check of $what reloads nothing" 0 \
    "$(grep -ac 'Call user32\.SystemParametersInfoW(00000057' "$tmp/relay.txt")"
done 3<<'CASES'
0|a static cursor|--check arrow.cur
0|an animated cursor|--check busy.ani
0|a cursor named outside the ANSI code page|--check 'flèche 矢印.cur'
1|text named .cur|--check notes.cur
1|text named .ani|--check notes.ani
1|an empty file|--check empty.cur
1|a picture named .cur|--check picture.cur
1|a missing file|--check missing.cur
2|no file|--check
2|two files|--check arrow.cur busy.ani
CASES
rm 'flèche 矢印.cur'

echo "== the reload, with the build's helper beside the script"
cp "$reload_exe" reloadcursors.exe
run arrow.cur 1
check "a static cursor is accepted" 0 "$(cat status)"
check "the helper ran and its refusal leaves the pointer for the next sign-in" \
  "$(set_later "$folder\\arrow.cur")" "$(cat out.txt)"
check "the pointer names the static cursor by its full path" "$folder\\arrow.cur" "$(pointer)"

echo "== the reload, with a stand-in helper"
cp "$tmp/fake_reloadcursors.exe" reloadcursors.exe
FAKE_RELOAD_STATUS=0 run busy.ani 2
check "an animated cursor is accepted" 0 "$(cat status)"
check "a reload that works puts the pointer in effect now" "Pointer set to $folder\\busy.ani" "$(cat out.txt)"
check "the helper is asked to check the cursor file by its full path" "$folder\\busy.ani" \
  "$(cat check-ran.txt 2>/dev/null)"
check "the helper runs, with no arguments" 0 "$(cat reload-ran.txt 2>/dev/null)"
check "the pointer names the animated cursor" "$folder\\busy.ani" "$(pointer)"
FAKE_RELOAD_STATUS=1 run arrow.cur 1
check "a reload that fails still sets the pointer" 0 "$(cat status)"
check "a failed reload says the pointer waits for the next sign-in" \
  "Pointer set to $folder\\arrow.cur; $later" "$(cat out.txt)"
check "the pointer is set after a failed reload" "$folder\\arrow.cur" "$(pointer)"
# Without a helper beside it nothing can tell whether Windows loads the
# file, so nothing is set; and a helper found anywhere else (here: the
# current folder, which cmd searches first) must not run.
mkdir elsewhere
mv reloadcursors.exe elsewhere/
status=0
(cd elsewhere && FAKE_RELOAD_STATUS=0 wine cmd /c ..\\setcursor.cmd ..\\busy.ani 2 >../out.txt 2>&1) ||
  status=$?
tr -d '\r' <out.txt >out.tmp && mv out.tmp out.txt
check "without a helper beside it the script fails" 1 "$status"
check "without a helper beside it the script says so and runs none from the current folder" \
  "setcursor: cannot check the cursor file: reloadcursors.exe is missing beside setcursor.cmd|absent" \
  "$(cat out.txt)|$(ls elsewhere/*-ran.txt >/dev/null 2>&1 && echo ran || echo absent)"
check "without a helper the pointer is unchanged" "$folder\\arrow.cur" "$(pointer)"
rm -rf elsewhere

echo "== paths and arguments, with the build's helper"
# The helper loads each file for real: a path that did not reach it intact
# would fail its check.
cp "$reload_exe" reloadcursors.exe
mkdir "My Cursors"
cp arrow.cur "My Cursors/hand.cur"
run My 'Cursors\hand.cur' 1
check "an unquoted path with a space is accepted" 0 "$(cat status)"
check "the words before the kind make the path" "$(set_later "$folder\\My Cursors\\hand.cur")" \
  "$(cat out.txt)"
check "the pointer names the unquoted path with a space" "$folder\\My Cursors\\hand.cur" "$(pointer)"
run busy.ani 2  # so that the next check sees a change of pointer
run_line 'setcursor.cmd "My Cursors\hand.cur" 1'
check "a quoted path with a space is accepted" 0 "$(cat status)"
check "the pointer names the quoted path with a space" "$folder\\My Cursors\\hand.cur" "$(pointer)"
# Quoted, a path may hold characters that cmd treats specially; if any of
# them were run, b.cmd would show INJECTED.
special='a&b (c)^d.cur'
cp arrow.cur "My Cursors/$special"
printf '@echo off\r\necho INJECTED\r\n' > b.cmd
run_line "setcursor.cmd \"My Cursors\\$special\" 1"
check "a quoted path with a space, &, ^ and parentheses is accepted" 0 "$(cat status)"
check "the path is shown, not run" "$(set_later "$folder\\My Cursors\\$special")" "$(cat out.txt)"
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

# A file that Windows cannot load as a cursor is refused before the
# registry is touched, and nothing is reloaded.
while IFS='|' read -r file kind <&3; do
  run "$file" "$kind"
  check "$file $kind fails" 1 "$(cat status)"
  check "$file $kind says why, and only that" \
    "setcursor: not a cursor file (Windows cannot load it): $folder\\$file" "$(cat out.txt)"
  check "the pointer is unchanged after $file $kind" "$folder\\My Cursors\\$special" "$(pointer)"
done 3<<'CASES'
notes.cur|1
notes.ani|2
empty.cur|1
picture.cur|1
CASES

echo "$passed passed, $failures failed"
[ "$passed" -gt 0 ] && [ "$failures" -eq 0 ]
