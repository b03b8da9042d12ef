#!/usr/bin/env bash
# Checks that the tool configures alone with GoogleTest hidden, makes the
# Linux packages with tools/packages.sh, checks the man page, installs into
# a staging folder and runs the installed tool on the installed example
# gallery, checks the .deb with lintian and hardening-check, makes the
# packages a second time from a copy of the tree elsewhere and compares the
# two byte for byte, then makes the Windows ZIP (from the Windows build in
# build-win), lists it and runs its addcursor.exe and setcursor.cmd under
# Wine in its unpacked folder.
# Run by tools/test.sh after the Windows build; needs cmake, a compiler,
# groff, man, dpkg-dev, lintian, devscripts (hardening-check) and Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# Checks that a listing (one path a line) holds each of the given paths.
expect_paths() {  # what, listing file, paths...
  local what=$1 listing=$2 path
  shift 2
  for path in "$@"; do
    grep -qxF -- "$path" "$listing" || fail "$what lacks $path"
  done
}
# Runs a tool on a gallery folder and checks that the page got the entry.
expect_entry_added() {  # what, gallery folder, command...
  local what=$1 gallery=$2 status=0
  shift 2
  (cd "$gallery" && "$@" Hand 1 'cursors\hand.cur' 32 'Link select' img/hand.svg) \
    >"$work/run.txt" 2>&1 || status=$?
  if [ "$status" != 0 ]; then
    fail "$what: exit status $status"
    cat "$work/run.txt"
  elif ! grep -qF "showImg('img/hand.svg','32','Link select')" "$gallery/cursor.hta"; then
    fail "$what: the page holds no new entry"
  else
    echo "ok: $what"
  fi
}

echo "== the tool alone, with GoogleTest hidden"
configure_output=$(cmake -S . -B build-plain -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DADDCURSOR_TESTS=AUTO 2>&1) ||
  { echo "$configure_output"; exit 1; }
grep -x -- "-- Tests: not built, GoogleTest not found .*" <<<"$configure_output" ||
  fail "configure does not say that the tests are not built"

echo "== the Linux packages"
# Left unset, as a packager's first build would; the second build below sets it.
(unset SOURCE_DATE_EPOCH && bash tools/packages.sh build-packages)
deb=$(echo build-packages/packages/addcursor_*.deb)
tgz=$(echo build-packages/packages/addcursor-*.tar.gz)

echo "== the man page"
groff -ww -man -Tutf8 build-packages/static/addcursor.1 >/dev/null 2>"$work/groff.txt"
[ ! -s "$work/groff.txt" ] || { fail "groff warns:"; cat "$work/groff.txt"; }
man --warnings -l build-packages/static/addcursor.1 >"$work/man.txt" 2>"$work/man-warnings.txt"
[ ! -s "$work/man-warnings.txt" ] || { fail "man warns:"; cat "$work/man-warnings.txt"; }
grep -q "addcursor - add one cursor entry" "$work/man.txt" || fail "man shows no NAME line"

echo "== cmake --install into a staging folder"
cmake --install build-packages/static --prefix "$work/stage" >/dev/null
(cd "$work/stage" && find . -type f | sed 's|^\./||' | sort) >"$work/stage.txt"
installed=(bin/addcursor share/man/man1/addcursor.1.gz share/addcursor/examples/cursor.hta
  share/addcursor/examples/setcursor.cmd share/addcursor/examples/img/hand.svg
  share/addcursor/examples/cursors/hand.cur share/addcursor/examples/cursors/busy.ani
  share/doc/addcursor/README.md share/doc/addcursor/LICENSE share/doc/addcursor/docs/gallery.png
  share/doc/addcursor/copyright share/doc/addcursor/changelog.gz
  share/bash-completion/completions/addcursor)
expect_paths "the install" "$work/stage.txt" "${installed[@]}"
zgrep -qF "$work/stage/share/addcursor/examples" "$work/stage/share/man/man1/addcursor.1.gz" ||
  fail "the installed addcursor(1) does not name the examples under its prefix"
# The installed completion offers the options and the backup's CONTROL words.
completed=$(bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" &&
  COMP_WORDS=(addcursor --backup=nu) COMP_CWORD=1 COMP_LINE="addcursor --backup=nu" &&
  COMP_POINT=${#COMP_LINE} && _addcursor addcursor nu --backup && echo "${COMPREPLY[*]}"' _ \
  "$work/stage/share/bash-completion/completions/addcursor")
[ "$completed" = numbered ] || fail "bash completes addcursor --backup=nu as '$completed'"
cp -R "$work/stage/share/addcursor/examples" "$work/installed-gallery"
expect_entry_added "the installed tool adds an entry to the installed gallery" \
  "$work/installed-gallery" "$work/stage/bin/addcursor"

echo "== the .deb and the .tar.gz"
dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./||' >"$work/deb.txt"
expect_paths "$deb" "$work/deb.txt" "${installed[@]/#/usr/}"
echo "$deb: $(grep -vc '/$' "$work/deb.txt") files"
top=$(basename "$tgz" .tar.gz)
tar tzf "$tgz" >"$work/tgz.txt"
expect_paths "$tgz" "$work/tgz.txt" "${installed[@]/#/$top/}"
echo "$tgz: $(grep -vc '/$' "$work/tgz.txt") files"
if lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.txt" 2>&1; then
  echo "ok: lintian finds no error or warning"
  cat "$work/lintian.txt"
else
  fail "lintian:"
  cat "$work/lintian.txt"
fi
dpkg-deb -x "$deb" "$work/deb"
# Control-flow protection (-fcf-protection) is not in the hardening that
# this Debian release's dpkg-buildflags gives.
if hardening-check --nocfprotection "$work/deb/usr/bin/addcursor" >"$work/hardening.txt"; then
  echo "ok: hardening-check"
  sed 's/^/  /' "$work/hardening.txt"
else
  fail "hardening-check:"
  cat "$work/hardening.txt"
fi
cp -R "$work/deb/usr/share/addcursor/examples" "$work/deb-gallery"
expect_entry_added "the .deb's addcursor adds an entry to the .deb's gallery" "$work/deb-gallery" \
  "$work/deb/usr/bin/addcursor"
mkdir "$work/tgz" && tar xzf "$tgz" -C "$work/tgz"
# The .tar.gz's program runs on any Linux: it needs no shared library.
if readelf -l "$work/tgz/$top/bin/addcursor" | grep -q 'INTERP'; then
  fail "the .tar.gz's addcursor is not static"
else
  echo "ok: the .tar.gz's addcursor is static"
fi

echo "== the Linux packages again, from a copy of the tree elsewhere"
# Another path and umask, at another time; only the commit's time may reach the packages.
mkdir "$work/copy"
git ls-files -z -co --exclude-standard |
  tar --null -T - --ignore-failed-read -cf - | tar -xf - -C "$work/copy"
commit_time=$(git log -1 --format=%ct)
(cd "$work/copy" && umask 077 && SOURCE_DATE_EPOCH=$commit_time \
  bash tools/packages.sh build-packages >"$work/second-build.txt" 2>&1) ||
  { fail "the second package build:"; cat "$work/second-build.txt"; }
for package in "$deb" "$tgz"; do
  if cmp "$package" "$work/copy/$package"; then
    echo "ok: $(basename "$package") is the same in both builds ($(sha256sum <"$package" | cut -c1-16))"
  else
    fail "$(basename "$package") differs between two builds of one tree"
  fi
done

echo "== the Windows ZIP"
rm -rf build-win/packages
(cd build-win && cpack -G ZIP >/dev/null)
zip=$(echo build-win/packages/addcursor-*.zip)
top=$(basename "$zip" .zip)
cmake -E tar tf "$zip" >"$work/zip.txt"
expect_paths "$zip" "$work/zip.txt" "$top/addcursor.exe" "$top/cursor.hta" "$top/setcursor.cmd" \
  "$top/reloadcursors.exe" "$top/img/hand.svg" "$top/README.md" "$top/LICENSE" \
  "$top/cursors/hand.cur" "$top/cursors/busy.ani" "$top/docs/gallery.png"
echo "$zip: $(grep -vc '/$' "$work/zip.txt") files"
zip_path=$PWD/$zip
mkdir "$work/zip" && (cd "$work/zip" && cmake -E tar xf "$zip_path")
# The MinGW runtime DLLs are all named lib*.dll; the program must need none.
dlls=$(x86_64-w64-mingw32-objdump -p "$work/zip/$top/addcursor.exe" | sed -n 's/.*DLL Name: //p' |
  sort -u | paste -sd ' ')
echo "addcursor.exe imports: $dlls"
! grep -qiw 'lib[^ ]*' <<<"$dlls" || fail "addcursor.exe needs DLLs beside it: $dlls"
# The helper needs the system's C runtime, kernel and user32, nothing else.
helper_dlls=$(x86_64-w64-mingw32-objdump -p "$work/zip/$top/reloadcursors.exe" |
  sed -n 's/.*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
echo "reloadcursors.exe imports:" $helper_dlls
[ -n "$helper_dlls" ] || fail "reloadcursors.exe shows no imports"
other_dlls=$(grep -vxE 'kernel32\.dll|user32\.dll|msvcrt\.dll' <<<"$helper_dlls" || true)
[ -z "$other_dlls" ] || fail "reloadcursors.exe needs DLLs beyond the system's:" $other_dlls
# In a bare folder under Wine, it finds no DLL but the system's.
expect_entry_added "the ZIP's addcursor.exe adds an entry to its own gallery" \
  "$work/zip/$top" wine ./addcursor.exe
# Wine refuses the reload (see tests/setcursor_test.sh), so the helper's
# message shows that the ZIP's script found the ZIP's helper and ran it,
# once its check had let the shipped cursor file through.
(cd "$work/zip/$top" && wine cmd /c setcursor.cmd 'cursors\hand.cur' 1) 2>&1 |
  tr -d '\r' >"$work/setcursor.txt" || true
if grep -qF 'reloadcursors: Windows did not reload the cursors' "$work/setcursor.txt" &&
  grep -qF 'hand.cur; it takes effect at the next sign-in' "$work/setcursor.txt"; then
  echo "ok: the ZIP's setcursor.cmd runs the ZIP's reloadcursors.exe"
else
  fail "the ZIP's setcursor.cmd did not run its reloadcursors.exe:"
  cat "$work/setcursor.txt"
fi

if [ "$failures" -ne 0 ]; then
  echo "packaging: $failures failed"
  exit 1
fi
echo "packaging: all checks passed"
