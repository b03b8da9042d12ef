#!/usr/bin/env bash
# Makes the Linux packages of this source tree in BUILD_ROOT/packages
# (default build-packages/packages):
# - the Debian package, from a build linked against the shared C library
#   with Debian's hardening flags (dpkg-buildflags), as Debian's policy asks;
# - the .tar.gz, whose static program runs on any x86-64 Linux.
# Two runs on one commit give the same bytes: file times are
# SOURCE_DATE_EPOCH (the commit's time when unset) and no build path is
# left in the programs. Needs cmake, g++, dpkg-dev and git.
set -euo pipefail
cd "$(dirname "$0")/.."
# As dpkg-buildpackage does: the packages' modes must not follow the caller's.
umask 022
root=${1:-build-packages}
jobs=$(nproc)

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) ||
    { echo "packages.sh: not a git checkout; set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
# A build folder's path would otherwise reach the programs' debug
# information and, through it, their build ids.
path_map="-ffile-prefix-map=$PWD=."

# debian/rules takes its flags from dpkg-buildflags; +all adds bind-now.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
deb_cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS) $path_map"
deb_ldflags=$(dpkg-buildflags --get LDFLAGS)
# Build type None, as debhelper uses: the flags are Debian's alone.
cmake -S . -B "$root/deb" -DCMAKE_BUILD_TYPE=None -DADDCURSOR_STATIC=OFF -DADDCURSOR_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$deb_cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$deb_ldflags" >/dev/null
cmake --build "$root/deb" -j "$jobs"

cmake -S . -B "$root/static" -DCMAKE_BUILD_TYPE=Release -DADDCURSOR_STATIC=ON -DADDCURSOR_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$path_map" >/dev/null
cmake --build "$root/static" -j "$jobs"

out=$root/packages
rm -rf "$out" "$root/deb/packages" "$root/static/packages"
(cd "$root/deb" && cpack -G DEB >/dev/null)
(cd "$root/static" && cpack -G TGZ >/dev/null)
mkdir -p "$out"
mv "$root"/deb/packages/*.deb "$root"/static/packages/*.tar.gz "$out/"
ls -l "$out"
