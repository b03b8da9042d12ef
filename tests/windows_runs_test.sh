#!/usr/bin/env bash
# Runs the Windows program under Wine from the Linux side, for what the
# suite inside Wine cannot do: send Ctrl-C (Wine turns a SIGINT sent to
# its process into the console's Ctrl-C event), look at the Unix mode that
# Wine gives the new page, reach one folder by two paths (a bind mount
# when run as root), put a Unix symbolic link where the sweep looks, and
# append standard output, from a Unix shell and from cmd, to files of file
# systems of their own (tmpfs, as root).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe="$root/${1:-build-win}/addcursor.exe"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
# The mounts of the last tests, the bind mount of one file system first.
unmount_all() {
  local mounted
  for mounted in other fs1b fs1 fs2; do
    umount "$work/$mounted" 2>/dev/null || true
  done
}
trap 'unmount_all; rm -rf "$work"' EXIT
cd "$work"

failures=0
passed=0
check() {  # description, expected, actual
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
    echo "ok: $1"
  else
    echo "FAILED: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}
scratch() { ls -A | grep -E '^\.cursor\.hta\.addcursor[-~][0-9a-f]{12}$' || true; }
await_scratch() {  # prints the scratch file's name once it appears
  for _ in $(seq 1 1000); do
    local name
    name=$(scratch)
    if [ -n "$name" ]; then echo "$name"; return; fi
    sleep 0.01
  done
}

# A 256 MiB page, so the run is still writing when the signal comes.
{ printf '<ul>\n<!--new-->\n'; head -c 256M /dev/zero | tr '\0' 'a'; printf '\n</ul>\n'; } > big.hta

echo "== Ctrl-C removes the scratch file and fails the run"
interrupted=0
for attempt in 1 2 3; do
  cp big.hta cursor.hta
  chmod 600 cursor.hta
  wine "$exe" Interrupted 1 c d e f >/dev/null 2>&1 &
  run=$!
  name=$(await_scratch)
  # The file the run writes, once it holds bytes: a first, empty one may be
  # made again with the page's own access under another name.
  for _ in $(seq 1 200); do
    name=$(scratch)
    [ -n "$name" ] && [ -s "$name" ] && break
    sleep 0.01
  done
  others=""
  if [ -n "$name" ]; then others=$(stat -c %a "$name" 2>/dev/null | cut -c3) || others=""; fi
  kill -INT "$run"
  status=0
  wait "$run" || status=$?
  if [ "$status" -ne 0 ]; then
    interrupted=$((interrupted + 1))
    check "attempt $attempt: the interrupted run fails with STATUS_CONTROL_C_EXIT" 58 "$status"
    check "attempt $attempt: the page is unchanged" same "$(cmp -s big.hta cursor.hta && echo same)"
    check "attempt $attempt: the scratch file is gone" "" "$(scratch)"
    [ -n "$others" ] && check "attempt $attempt: others could not read the scratch file of a 0600 page" 0 "$others"
  else
    check "attempt $attempt: a run that ended first holds the entry" 1 "$(grep -c Interrupted cursor.hta)"
  fi
done
check "at least one interrupt landed while the run wrote" yes "$([ "$interrupted" -gt 0 ] && echo yes)"

echo "== another program's change during a run is kept"
# The entry alone, as the tool writes it for these fields.
mkdir entry
printf '<!--new-->' > entry/cursor.hta
(cd entry && wine "$exe" Kept 1 c d e f >/dev/null 2>&1)
entry=$(cat entry/cursor.hta)
big_size=$(stat -c %s big.hta)
# big.hta with the entry in place of its marker, then $1.
expected_page() {
  printf '<ul>\n%s\n' "$entry"; head -c 256M /dev/zero | tr '\0' 'a'; printf '\n</ul>\n%s' "$1"
}
# Runs the tool on big.hta and, at the moment $1 says, runs $2 as the other
# program: "written" once the scratch file holds the whole new page (the
# read is over; the run syncs and renames next), "reading" as soon as the
# scratch file exists. Sets status, and read_again when the run saw it.
run_with_change() {
  cp big.hta cursor.hta
  wine "$exe" Kept 1 c d e f >/dev/null 2>err.txt &
  local run=$! name
  name=$(await_scratch)
  if [ "$1" = written ]; then
    while [ -e "$name" ] && [ "$(stat -c %s "$name" 2>/dev/null || echo 0)" -lt "$big_size" ]; do
      sleep 0.002
    done
  fi
  eval "$2"
  status=0
  wait "$run" || status=$?
  read_again=$(grep -c 'so it was read again from the start' err.txt || true)
}
appended='<p>added by another program</p>'
printf '<ul>\n<!--new-->\n' > edited.hta
head -c 256M /dev/zero | tr '\0' 'a' >> edited.hta
saved='<p>saved by an editor</p>'
printf '\n</ul>\n%s' "$saved" >> edited.hta
caught_append=0
caught_save=0
for attempt in 1 2 3; do
  run_with_change written "printf '%s' '$appended' >> cursor.hta"
  check "append $attempt: the run succeeds" 0 "$status"
  check "append $attempt: the page holds the entry and the appended text" same \
    "$(cmp -s <(expected_page "$appended") cursor.hta && echo same)"
  caught_append=$((caught_append + read_again))

  cp edited.hta saved.hta
  run_with_change reading "mv saved.hta cursor.hta"
  check "save $attempt: the run succeeds" 0 "$status"
  check "save $attempt: the page holds the entry and the editor's change" same \
    "$(cmp -s <(expected_page "$saved") cursor.hta && echo same)"
  caught_save=$((caught_save + read_again))
done
check "an append landed after the read, before the rename" yes \
  "$([ "$caught_append" -gt 0 ] && echo yes)"
check "a save landed during the read" yes "$([ "$caught_save" -gt 0 ] && echo yes)"
rm -f edited.hta saved.hta

echo "== the page's access under Wine"
printf '<!--new-->' > cursor.hta
chmod 644 cursor.hta
wine "$exe" Shared 1 c d e f >/dev/null 2>&1
check "a 0644 page stays 0644" 644 "$(stat -c %a cursor.hta)"
chmod 600 cursor.hta
wine "$exe" Private 1 c d e f >/dev/null 2>&1
# Wine describes a 0600 file to Windows as full access for its owner and
# SYSTEM, and maps SYSTEM back to the group bits: 0750 is as close as a
# Windows program gets. What matters is that others get nothing.
check "a 0600 page gives others no access" 0 "$(stat -c %a cursor.hta | cut -c3)"

echo "== a backup name that is already a second name of the page"
# Wine moves by rename(2), which does nothing between two names of one
# file: the name the old page was moved aside to would stay.
printf '<!--new-->' > cursor.hta
ln -f cursor.hta cursor.hta~
status=0
wine "$exe" -b Linked 1 c d e f >/dev/null 2>&1 || status=$?
check "the run with a linked backup succeeds" 0 "$status"
check "the backup is the old page" '<!--new-->' "$(cat cursor.hta~)"
check "no name of the old page is left aside" "" "$(scratch)"
rm -f cursor.hta cursor.hta~

echo "== one folder reached by two paths: the runs take turns"
mkdir real other
# A bind mount gives Wine two unrelated paths to one folder. A symbolic
# link is the fallback without root, but Wine resolves it to one path, so
# it shows less.
if ! mount --bind real other 2>/dev/null; then
  rmdir other
  ln -s real other
  echo "(no bind mount: reaching the folder through a symbolic link instead)"
fi
printf '<ul>\n<!--new-->\n</ul>\n' > real/cursor.hta
pids=()
for i in $(seq 1 12); do
  folder=$([ $((i % 2)) = 0 ] && echo real || echo other)
  (cd "$folder" && wine "$exe" "Entry$i" 1 c d e f >/dev/null 2>"../err$i.txt") &
  pids+=($!)
done
landed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then landed=$((landed + 1)); else cat "err$((i + 1)).txt"; fi
done
check "all 12 runs succeed" 12 "$landed"
for i in $(seq 1 12); do
  check "Entry$i is in the page once" 1 "$(grep -o ">Entry$i<" real/cursor.hta | wc -l)"
done
check "no scratch file is left" "" "$(cd real && scratch)"

echo "== standard output or error appended to the page from a Unix shell"
# Wine's standard handles inherited from a Unix descriptor give no identity
# through GetFileInformationByHandle, only through FileIdInfo.
printf '<ul>\n<!--new-->\n</ul>\n' > before.hta
for into in output error both; do
  cp before.hta cursor.hta
  status=0
  started=$(date +%s%N)
  case $into in
    output) wine "$exe" X 1 c d e f >>cursor.hta 2>said.txt || status=$? ;;
    error) wine "$exe" X 1 c d e f 2>>cursor.hta >said.txt || status=$? ;;
    both) wine "$exe" X 1 c d e f >>cursor.hta 2>&1 </dev/null || status=$? ;;
  esac
  what=$([ "$into" = both ] && echo "standard output and error" || echo "standard $into")
  echo "($what into the page: the run took $((($(date +%s%N) - started) / 1000000)) ms)"
  check "$what into the page: the run fails" 1 "$status"
  check "$what into the page: the page is unchanged" same \
    "$(cmp -s before.hta cursor.hta && echo same)"
  [ "$into" = both ] || check "$what into the page: the run says why" \
    "addcursor: standard $into goes into cursor.hta itself; nothing was changed" \
    "$(tr -d '\r' <said.txt)"
done

echo "== a page the system will not let be replaced fails with the system's reason"
# An immutable page (Linux's chattr +i, which Wine reports as "access
# denied") is refused for good: no other program is named, only one that
# holds the page open is.
mkdir refused
printf '<ul>\n<!--new-->\n</ul>\n' > refused/cursor.hta
if chattr +i refused/cursor.hta 2>/dev/null; then
  status=0
  (cd refused && wine "$exe" Refused 1 c d e f >/dev/null 2>../refused.txt) || status=$?
  chattr -i refused/cursor.hta
  check "the run fails" 1 "$status"
  check "the system's reason is given" 1 \
    "$(grep -c '^addcursor: cannot replace cursor.hta: Access denied' refused.txt)"
  check "no other program is blamed" 0 "$(grep -c 'another program' refused.txt)"
  check "the page is unchanged" same \
    "$(printf '<ul>\n<!--new-->\n</ul>\n' | cmp -s - refused/cursor.hta && echo same)"
  check "no scratch file is left" "" "$(cd refused && scratch)"
else
  echo "(chattr +i is not available here: skipped)"
fi

echo "== a page whose path Wine cannot open again fails at once, with the reason"
# Wine's final path of a page reached through a link into such a folder
# does not open again: the run cannot check that the name still gives the
# locked page, which is no sign of another run replacing it.
for folder in 'tr dot.' 'a*b?c' 'back\slash'; do
  mkdir odd
  mkdir "odd/$folder"
  printf '<ul>\n<!--new-->\n</ul>\n' > "odd/$folder/gallery.hta"
  ln -s "$folder/gallery.hta" odd/cursor.hta
  status=0
  started=$(date +%s)
  (cd odd && wine "$exe" Odd 1 c d e f >/dev/null 2>../odd.txt) || status=$?
  took=$(($(date +%s) - started))
  if [ "$status" -eq 0 ]; then
    check "'$folder': a run that succeeds adds its entry" 1 "$(grep -c '>Odd</a>' "odd/$folder/gallery.hta")"
  else
    check "'$folder': the run fails at once" yes "$([ "$took" -lt 15 ] && echo yes || echo "no, after $took s")"
    check "'$folder': no other program is blamed" 0 "$(grep -c 'another program' odd.txt)"
    check "'$folder': the page is unchanged" same \
      "$(printf '<ul>\n<!--new-->\n</ul>\n' | cmp -s - "odd/$folder/gallery.hta" && echo same)"
  fi
  rm -rf odd
done

echo "== the sweep deletes no file that a link named like a leftover leads to"
# Wine opens a Unix link through to its target even when asked for the
# link itself, and shows it as a plain file of one name. The real leftover
# beside the links shows that the sweep ran.
mkdir swept
printf '<ul>\n<!--new-->\n</ul>\n' > swept/cursor.hta
printf 'precious\n' > swept/precious.txt
printf 'outside\n' > outside.txt
ln -s precious.txt swept/.cursor.hta.addcursor-a1b2c3d4e53e
ln -s "$work/outside.txt" swept/.cursor.hta.addcursor-ffeeddccbb58
printf 'left by a killed run' > swept/.cursor.hta.addcursor-012345678900
status=0
(cd swept && wine "$exe" Swept 1 c d e f >/dev/null 2>../swept.txt) || status=$?
check "the run beside the links succeeds" 0 "$status"
check "the real leftover is swept" absent \
  "$([ -e swept/.cursor.hta.addcursor-012345678900 ] && echo present || echo absent)"
while read -r name target content; do
  check "the link $name is kept" "$target" "$(readlink "swept/$name" 2>&1)"
  check "the file that $name leads to is kept" "$content" "$(cat "swept/$name" 2>&1)"
done <<CASES
.cursor.hta.addcursor-a1b2c3d4e53e precious.txt precious
.cursor.hta.addcursor-ffeeddccbb58 $work/outside.txt outside
CASES

echo "== the sweep removes only the scratch files of this user's runs"
# Wine shows a file of another Unix user as another account's, and a
# scratch-form file of another account is none of this run's leftovers.
mkdir owned
printf '<ul>\n<!--new-->\n</ul>\n' > owned/cursor.hta
printf 'left by a killed run' > owned/.cursor.hta.addcursor-012345678900
printf 'another user' > owned/.cursor.hta.addcursor-a1b2c3d4e53e
if chown nobody owned/.cursor.hta.addcursor-a1b2c3d4e53e 2>/dev/null; then
  status=0
  (cd owned && wine "$exe" Owned 1 c d e f >/dev/null 2>../owned.txt) || status=$?
  check "the run beside another user's file succeeds" 0 "$status"
  check "this user's leftover is swept" absent \
    "$([ -e owned/.cursor.hta.addcursor-012345678900 ] && echo present || echo absent)"
  check "another user's file is kept" "another user" \
    "$(cat owned/.cursor.hta.addcursor-a1b2c3d4e53e 2>&1)"
else
  echo "(chown is not allowed here: skipped)"
fi

echo "== a file put at the page's name between the run's two moves is kept"
# Wine's server makes the moves; strace holds each of its renames for a
# moment, so a Linux process can put a file at the name once the page has
# moved aside, before the new page takes the name. In a Wine prefix of its
# own: the server of the shared one may serve other programs meanwhile.
mkdir between
printf '<ul>\n<!--new-->\n</ul>\n' > between/cursor.hta
put='<ul>\n<!--new-->\n<li>put there by another program</li>\n</ul>\n'
(
  export WINEPREFIX="$work/prefix"
  mkdir "$WINEPREFIX"
  wineserver -p 30
  # The server of this prefix works in a folder named after the prefix's
  # device and inode.
  serves="server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")"
  server=""
  for candidate in $(pgrep -f wineserver || true); do
    case "$(readlink "/proc/$candidate/cwd")" in */"$serves") server=$candidate ;; esac
  done
  [ -n "$server" ] || exit 2
  wineboot -i >/dev/null 2>&1 || true
  strace -q -p "$server" -e trace=rename,renameat,renameat2 \
    -e inject=rename,renameat,renameat2:delay_exit=400000 -o /dev/null 2>/dev/null &
  tracer=$!
  sleep 1
  kill -0 "$tracer" 2>/dev/null || exit 2
  status=0
  (cd between && wine "$exe" Between 1 c d e f >/dev/null 2>../between.txt) &
  run=$!
  for _ in $(seq 1 3000); do
    if [ -n "$(cd between && scratch)" ] && [ ! -e between/cursor.hta ]; then
      printf '%b' "$put" > between/cursor.hta
      break
    fi
    sleep 0.002
  done
  wait "$run" || status=$?
  kill "$tracer"
  wineserver -k || true
  echo "$status" > between/.outcome
) && held=yes || held=no
if [ "$held" = yes ] && [ -s between/.outcome ]; then
  read -r status < between/.outcome
  rm between/.outcome
  # The old page: the run's scratch files are gone.
  moved=$(cd between && scratch)
  check "one file is left beside the page" 1 "$(grep -c . <<<"$moved")"
  check "the run that met the other program's file succeeds" 0 "$status"
  check "that file is kept" 1 "$(grep -c '<li>put there by another program</li>' between/cursor.hta)"
  check "the run's entry is added to it" 1 "$(grep -c '>Between</a>' between/cursor.hta)"
  check "the old page is kept where it moved" same \
    "$(printf '<ul>\n<!--new-->\n</ul>\n' | cmp -s - "between/$moved" && echo same)"
  check "the run names it" 1 "$(grep -c "the old page is kept as .*$moved" between.txt)"
  (cd between && wine "$exe" Later 1 c d e f >/dev/null 2>../later.txt)
  check "a later run keeps it" present "$([ -e "between/$moved" ] && echo present || echo absent)"
  check "and names it" 1 "$(grep -c "$moved was left by a run that stopped" later.txt)"
else
  echo "(strace cannot hold Wine's server here: skipped)"
fi

echo "== standard output into a file of another file system with the page's file number"
# Wine gives volume serial 0 for a handle inherited from a Unix descriptor
# and for any file on a file system that no drive letter has as its root,
# so two file systems whose first files share their number look alike by
# number. Each case mounts two fresh tmpfs: the page is the first file of
# one, out.txt (as long as the page) the first of the other. Through a
# bind mount the page is one file under another path.
page='<ul>\n<!--new-->\n</ul>\n'
fresh_file_systems() {
  unmount_all
  mkdir -p fs1 fs2 fs1b
  mount -t tmpfs -o size=4m addcursor-page fs1 2>/dev/null &&
    mount -t tmpfs -o size=4m addcursor-output fs2 2>/dev/null &&
    mount --bind fs1 fs1b 2>/dev/null || return 1
  printf '%b' "$page" > fs1/cursor.hta
  printf '%b' "$page" | tr '[:lower:]' '[:upper:]' > fs2/out.txt
}
if fresh_file_systems; then
  refused="addcursor: standard output goes into cursor.hta itself; nothing was changed"
  while read -r from into outcome <&3; do
    fresh_file_systems
    what="standard output appended from $from to $into"
    check "$what: the two files share a file number" "$(stat -c %i fs1/cursor.hta)" \
      "$(stat -c %i "fs1/$into")"
    status=0
    case $from in
      bash) (cd fs1 && wine "$exe" X 1 c d e f >>"$into" 2>../said.txt) || status=$? ;;
      cmd) (cd fs1 && wine cmd /c "Z:${exe//\//\\}" X 1 c d e f '>>' "${into//\//\\}" \
        2>../said.txt) || status=$? ;;
    esac
    if [ "$outcome" = added ]; then
      check "$what: the run succeeds" 0 "$status"
      check "$what: the page holds the entry" 1 "$(grep -c '>X</a>' fs1/cursor.hta)"
      check "$what: the output went there" 1 "$(tr -d '\r' <"fs1/$into" | grep -cx 'cur name:X')"
    else
      check "$what: the run fails" 1 "$status"
      check "$what: the run says why" "$refused" "$(tr -d '\r' <said.txt)"
      check "$what: the page is unchanged" same \
        "$(printf '%b' "$page" | cmp -s - fs1/cursor.hta && echo same)"
    fi
  done 3<<'CASES'
bash ../fs2/out.txt added
cmd ../fs2/out.txt added
bash cursor.hta refused
cmd cursor.hta refused
bash ../fs1b/cursor.hta refused
cmd ../fs1b/cursor.hta refused
CASES
  unmount_all
else
  echo "(tmpfs and bind mounts are not available here: skipped)"
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
