#!/usr/bin/env bash
# Installs what a fresh machine lacks, builds, and runs every test:
# the CI build, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the Windows build under Wine (its suite, and
# Ctrl-C and concurrent runs driven from Linux), the command script under
# Wine, the example gallery in Debian's Chromium, and both fuzz targets for
# a bounded time.
# Safe to run again: installs are skipped when present, builds are reused.
set -euo pipefail
cd "$(dirname "$0")/.."
# Wine keeps its prefix under HOME; make sure there is one.
export HOME="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"

packages=(cmake g++ make libgtest-dev libgmock-dev googletest strace clang libclang-rt-dev
  g++-mingw-w64-x86-64 wine wine64 chromium acl)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]} > 0)); then
  echo "== installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

echo "== CI build (warnings are errors) and tests"
cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs" --no-tests=error

echo "== the same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs" --no-tests=error

echo "== the Windows build, its suite run under Wine"
export WINEDEBUG=-all
# No prompts to install Wine's .NET and browser engines: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DADDCURSOR_WERROR=ON
cmake --build build-win -j "$jobs"
ctest --test-dir build-win --output-on-failure --no-tests=error

echo "== setcursor.cmd under Wine's cmd and reg"
bash tests/setcursor_test.sh

echo "== the Windows program under Wine: Ctrl-C, access, two paths to one folder"
bash tests/windows_runs_test.sh build-win

echo "== the example gallery in Chromium"
if ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y nodejs npm
fi
npm ci --no-audit --no-fund
ADDCURSOR_BIN=build-ci/addcursor node --test tests/browser/

echo "== fuzzing, ${fuzz_seconds}s per target"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DADDCURSOR_FUZZ=ON -DADDCURSOR_TESTS=OFF -DADDCURSOR_WERROR=ON
cmake --build build-fuzz -j "$jobs"
pids=()
for target in substitution escape; do
  work=build-fuzz/corpus-$target
  mkdir -p "$work"
  build-fuzz/fuzz/${target}_fuzzer -max_total_time="$fuzz_seconds" -dict=fuzz/marker.dict \
    -artifact_prefix=build-fuzz/$target- -print_final_stats=1 "$work" "fuzz/corpus/$target" \
    >"build-fuzz/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  target=$([ "$i" = 0 ] && echo substitution || echo escape)
  if wait "${pids[$i]}"; then
    echo "fuzz $target: clean ($(grep -o 'Done [0-9]* runs' "build-fuzz/$target.log"))"
  else
    echo "fuzz $target: FAILED"; tail -40 "build-fuzz/$target.log"; status=1
  fi
done
exit "$status"
