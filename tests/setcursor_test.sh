#!/usr/bin/env bash
# Runs examples/setcursor.cmd under Wine's cmd and checks, with Wine's reg,
# what it set. Wine cannot show that Windows reloads the pointer; what it
# can show is what the script hands PowerShell, through a stand-in
# powershell.exe under a SystemRoot of the test's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/setcursor.cmd" "$work/"
printf 'not a real cursor' > "$work/arrow.cur"
printf 'not a real cursor' > "$work/busy.ani"
# A space in the folder name checks the script's quoting of the path.
fake_root="$work/fake root"
mkdir -p "$fake_root/System32/WindowsPowerShell/v1.0"
x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -municode -static \
  -o "$fake_root/System32/WindowsPowerShell/v1.0/powershell.exe" "$root/tests/support/fake_powershell.cpp"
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
# Runs setcursor.cmd with the given arguments; its standard output and
# standard error, without CRs, go to out.txt and its exit status to status.
run() {
  local status=0
  wine cmd /c setcursor.cmd "$@" >out.txt 2>&1 || status=$?
  tr -d '\r' <out.txt >out.tmp && mv out.tmp out.txt
  echo "$status" >status
}
# The same under the stand-in PowerShell, which ends with the status given
# first.
run_with_powershell() {
  local status=0
  rm -f powershell-args.txt
  FAKE_POWERSHELL_STATUS=$1 wine cmd /c set "SystemRoot=Z:${fake_root//\//\\}" '&' \
    setcursor.cmd "${@:2}" >out.txt 2>&1 || status=$?
  tr -d '\r' <out.txt >out.tmp && mv out.tmp out.txt
  echo "$status" >status
}
pointer() {
  wine reg query 'HKCU\Control Panel\Cursors' /v Arrow 2>/dev/null | tr -d '\r' |
    awk '/Arrow/ { sub(/.*REG_EXPAND_SZ[ \t]+/, ""); print }'
}

folder="Z:${work//\//\\}"
later="it takes effect at the next sign-in"

# Wine's own powershell.exe is a stub that runs nothing and ends with 0.
run arrow.cur 1
check "a static cursor is accepted" 0 "$(cat status)"
check "without a working PowerShell the pointer is set for the next sign-in" \
  "Pointer set to $folder\\arrow.cur; $later" "$(cat out.txt)"
check "the pointer names the static cursor by its full path" "$folder\\arrow.cur" "$(pointer)"
run busy.ani 2
check "an animated cursor is accepted" 0 "$(cat status)"
check "the pointer names the animated cursor" "$folder\\busy.ani" "$(pointer)"
run missing.cur 1
check "a missing cursor file fails" 1 "$(cat status)"
check "the failure names the file" "setcursor: no such cursor file: $folder\\missing.cur" "$(cat out.txt)"
check "the pointer is unchanged after a failure" "$folder\\busy.ani" "$(pointer)"
# Quoted, a path may hold characters that cmd treats specially. Wine's own
# quoting of arguments would get in the way, so a script makes the call.
printf 'not a real cursor' > "a&b (c).cur"
printf '@echo off\r\necho INJECTED\r\n' > "b.cmd"
printf '@echo off\r\nsetcursor.cmd "a&b (c).cur" 1\r\n' > quoted.cmd
run_script() {  # like run, for a script in the work folder
  local status=0
  wine cmd /c "$1" >out.txt 2>&1 || status=$?
  tr -d '\r' <out.txt >out.tmp && mv out.tmp out.txt
  echo "$status" >status
}
run_script quoted.cmd
check "a quoted path with & and parentheses is accepted" 0 "$(cat status)"
check "the path is shown, not run" "Pointer set to $folder\\a&b (c).cur; $later" "$(cat out.txt)"
check "the pointer names the path with & and parentheses" "$folder\\a&b (c).cur" "$(pointer)"
run arrow.cur 3
check "a kind other than 1 or 2 is a usage error" 2 "$(cat status)"
run
check "no arguments is a usage error" 2 "$(cat status)"
check "a usage error shows the usage" "usage: setcursor.cmd CURSORFILE 1|2" "$(cat out.txt)"

run_with_powershell 10 arrow.cur 1
check "a reload that succeeds is a success" 0 "$(cat status)"
check "a reloaded pointer is in effect now" "Pointer set to $folder\\arrow.cur" "$(cat out.txt)"
check "PowerShell gets its options and the whole command as one argument" \
  "-NoProfile|-NonInteractive|-Command" "$(head -3 powershell-args.txt | paste -sd '|')"
command_text=$(sed -n 4p powershell-args.txt)
check "the command calls SystemParametersInfoW with SPI_SETCURSORS, updating and broadcasting" \
  "yes" "$(grep -qF 'SystemParametersInfoW(0x57, 0, [System.IntPtr]::Zero, 3)' <<<"$command_text" && echo yes || echo no)"
check "the import names user32.dll in double quotes" \
  "yes" "$(grep -qF '[DllImport("user32.dll", SetLastError = true)]' <<<"$command_text" && echo yes || echo no)"
check "nothing follows the command" 4 "$(wc -l <powershell-args.txt)"

run_with_powershell 1 busy.ani 2
check "a reload that fails still sets the pointer" 0 "$(cat status)"
check "a failed reload says the pointer waits for the next sign-in" \
  "Pointer set to $folder\\busy.ani; $later" "$(cat out.txt)"
check "the pointer names the animated cursor after a failed reload" "$folder\\busy.ani" "$(pointer)"
run_with_powershell 0 arrow.cur 1
check "a PowerShell that ends with 0 without reloading is no reload" \
  "Pointer set to $folder\\arrow.cur; $later" "$(cat out.txt)"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
