#!/usr/bin/env python3
"""End-to-end figures for addcursor, run by hand (not in CI).

Makes its own pages in a scratch folder, runs the tools interleaved and
prints medians as ratios beside their targets:

  * a 256 MiB page of ordinary lines with one marker in the middle, against
    `sed -i` and against `dd bs=1M conv=fsync` copying the same page;
  * the peak memory (`/usr/bin/time -f %M`) on a page that is one single
    256 MiB line;
  * a 40-line page against `sed -i` (and, with --baseline, against another
    build of addcursor, such as the one before a change, there and on the
    256 MiB page);
  * as root: a 256 MiB page whose only marker stands at 95% of it, on a
    loop-mounted XFS with reflink (made in the scratch folder and removed
    afterwards), against `sed -i` and the durable copy. There the run shares
    the unchanged blocks before the marker instead of writing them;
  * a list of 200 entries (--from) against 200 single runs, on the 40-line
    page and on a 64 MiB page;
  * --backup against a plain run on a 256 MiB page, and whether the backup
    is the old page itself (the same file: no copy);
  * the peak memory of --diff on a 64 MiB page with a marker every 1000
    lines, which holds only the hunk being made.

Usage: python3 bench/run.py [--runs N] [--small-runs N] [--binary PATH] [--baseline PATH]
                            [--only PART,...]   (parts: big, memory, small, xfs, list, backup, diff)
"""

import argparse
import contextlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARKER = b"<!--new-->"
FIELDS = ["Arrow", "1", r"cursors\arrow.cur", "32", "Standard arrow", "img/arrow.svg"]
LINE = (b'<div id="cursornew"><a href="#" onmouseover="showImg(\'img/a.svg\',\'32\',\'An arrow\')" '
        b'onmouseout="resetImg()" onclick="javascript:launch(\'setcursor.cmd a.cur 1\');">Arrow</a> </div>\n')
MIB = 1 << 20


def build_release():
    subprocess.run(["cmake", "--preset", "release", "-DADDCURSOR_TESTS=OFF"], cwd=ROOT,
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "release", "--target", "addcursor"],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(ROOT, "build-release", "addcursor")


def write_lines_page(path, size, marker_at=0.5):
    lines = size // len(LINE)
    before = round(lines * marker_at)
    with open(path, "wb") as page:
        page.write(LINE * before)
        page.write(MARKER + b"\n")
        page.write(LINE * (lines - before))


def write_single_line_page(path, size):
    half = b"x" * (size // 2)
    with open(path, "wb") as page:
        page.write(half + MARKER + half)


def sed_script():
    # The same entry text, escaped for sed's replacement.
    entry = ("<div>" + FIELDS[0] + "</div>").replace("\\", "\\\\").replace("&", "\\&")
    return "s|<!--new-->|" + entry.replace("|", "\\|") + "<!--new-->|g"


def timed(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def fresh_page(pristine, folder):
    """A real copy of the pristine page, synced: the page must share no
    blocks with the pristine one, and no run may pay for another's writes."""
    with open(pristine, "rb") as source, open(os.path.join(folder, "cursor.hta"), "wb") as page:
        shutil.copyfileobj(source, page, MIB)
    subprocess.run(["sync"], check=True)


def compare(folder, pristine, contenders, runs):
    """Runs each contender `runs` times, interleaved, on a fresh copy of the
    pristine page; returns the median seconds of each."""
    times = {name: [] for name in contenders}
    for _ in range(runs):
        for name, command in contenders.items():
            if os.path.exists(os.path.join(folder, "copy.hta")):
                os.remove(os.path.join(folder, "copy.hta"))
            fresh_page(pristine, folder)
            times[name].append(timed(command, folder))
    return {name: statistics.median(values) for name, values in times.items()}


def peak_memory_kib(binary, folder, pristine):
    shutil.copyfile(pristine, os.path.join(folder, "cursor.hta"))
    result = subprocess.run(["/usr/bin/time", "-f", "%M", binary, *FIELDS], cwd=folder,
                            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    return int(result.stderr.strip().splitlines()[-1])


@contextlib.contextmanager
def reflink_xfs(folder):
    """Yields the folder of a loop-mounted XFS with reflink made in folder,
    or None with the reason printed; unmounts and removes it afterwards."""
    image = os.path.join(folder, "xfs.img")
    mount_point = os.path.join(folder, "xfs")
    os.mkdir(mount_point)
    if os.geteuid() != 0:
        print("XFS with reflink: skipped (mounting an image needs root)")
        yield None
        return
    try:
        subprocess.run(["truncate", "-s", "2G", image], check=True)
        subprocess.run(["mkfs.xfs", "-q", "-m", "reflink=1", image], check=True)
        subprocess.run(["mount", "-o", "loop", image, mount_point], check=True)
    except (OSError, subprocess.CalledProcessError) as error:
        print("XFS with reflink: skipped (cannot make and mount an image: %s)" % error)
        yield None
        return
    try:
        yield mount_point
    finally:
        subprocess.run(["umount", mount_point], check=True)
        os.remove(image)


def verdict(ok):
    return "meets target" if ok else "MISSES target"


def list_text(count):
    """count entries, one a line, their fields separated by tabs."""
    lines = []
    for number in range(count):
        fields = list(FIELDS)
        fields[0] = "Cursor %d" % number
        fields[1] = "1" if number % 2 == 0 else "2"
        lines.append("\t".join(fields))
    return "\n".join(lines) + "\n"


def list_against_single_runs(binary, folder, pristine, count, runs):
    """Median seconds of a run of a list of count entries, and the seconds
    of count single runs one after another (once: they are many runs already)."""
    list_path = os.path.join(folder, "list.tsv")
    with open(list_path, "w", encoding="utf-8") as listed:
        listed.write(list_text(count))
    batch = []
    for _ in range(runs):
        fresh_page(pristine, folder)
        batch.append(timed([binary, "--from", list_path], folder))
    fresh_page(pristine, folder)
    start = time.perf_counter()
    for line in list_text(count).splitlines():
        subprocess.run([binary, *line.split("\t")], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    singles = time.perf_counter() - start
    os.remove(list_path)
    return statistics.median(batch), singles


def backup_against_plain(binary, folder, pristine, runs):
    """Median seconds of a plain run and of one with --backup, interleaved,
    and whether each backup was the old page's own file (its inode)."""
    plain, backup, same_file = [], [], []
    for _ in range(runs):
        for kept in (False, True):
            fresh_page(pristine, folder)
            old_inode = os.stat(os.path.join(folder, "cursor.hta")).st_ino
            backup_path = os.path.join(folder, "cursor.hta~")
            if os.path.exists(backup_path):
                os.remove(backup_path)
            options = ["--backup=simple"] if kept else []
            seconds = timed([binary, *options, *FIELDS], folder)
            (backup if kept else plain).append(seconds)
            if kept:
                same_file.append(os.path.exists(backup_path) and
                                 os.stat(backup_path).st_ino == old_inode)
    return statistics.median(plain), statistics.median(backup), same_file


def write_spread_markers_page(path, size, every):
    lines = size // len(LINE)
    with open(path, "wb") as page:
        for start in range(0, lines, every):
            page.write(LINE * (min(every, lines - start) - 1))
            page.write(MARKER + b"\n")


def peak_memory_of(command, folder):
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *command], cwd=folder, check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def part_big(binary, folder, args):
    tool = [binary, *FIELDS]
    sed = ["sed", "-i", sed_script(), "cursor.hta"]
    dd = ["dd", "if=cursor.hta", "of=copy.hta", "bs=1M", "conv=fsync", "status=none"]
    # For information: the same copy, then renamed over the page, which also
    # pays for freeing the old page's blocks as any replacement must.
    dd_mv = ["sh", "-c", " ".join(dd) + " && mv -f copy.hta cursor.hta"]
    big = os.path.join(folder, "big.pristine")
    write_lines_page(big, 256 * MIB)
    contenders = {"addcursor": tool, "sed -i": sed, "dd conv=fsync": dd, "dd + mv": dd_mv}
    if args.baseline:
        contenders["baseline"] = [args.baseline, *FIELDS]
    medians = compare(folder, big, contenders, args.runs)
    os.remove(big)
    ours = medians["addcursor"]
    print("256 MiB page, one marker in the middle (median of %d interleaved runs)" % args.runs)
    print("  addcursor      %7.3f s" % ours)
    if args.baseline:
        print("  baseline       %7.3f s   (%s; addcursor / baseline = %.2f)"
              % (medians["baseline"], args.baseline, ours / medians["baseline"]))
    print("  sed -i         %7.3f s" % medians["sed -i"])
    print("  dd conv=fsync  %7.3f s" % medians["dd conv=fsync"])
    print("  dd + mv        %7.3f s   (the copy renamed over the page; for information)" % medians["dd + mv"])
    ratio_sed = ours / medians["sed -i"]
    ratio_dd = ours / medians["dd conv=fsync"]
    print("  addcursor / sed -i        = %5.2f   target <= 0.50   %s" % (ratio_sed, verdict(ratio_sed <= 0.5)))
    print("  addcursor / durable copy  = %5.2f   target <= 1.30   %s" % (ratio_dd, verdict(ratio_dd <= 1.3)))
    print("  addcursor / durable copy renamed over the page = %5.2f   (for information)"
          % (ours / medians["dd + mv"]))


def part_memory(binary, folder, args):
    line = os.path.join(folder, "line.pristine")
    write_single_line_page(line, 256 * MIB)
    peak = peak_memory_kib(binary, folder, line)
    os.remove(line)
    print("one 256 MiB line")
    print("  peak memory    %7.2f MiB   target <= 8 MiB   %s" % (peak / 1024, verdict(peak <= 8 * 1024)))


def write_small_page(path):
    with open(path, "wb") as page:
        for number in range(40):
            page.write(MARKER + b"\n" if number == 11 else LINE)


def part_small(binary, folder, args):
    tool = [binary, *FIELDS]
    sed = ["sed", "-i", sed_script(), "cursor.hta"]
    small = os.path.join(folder, "small.pristine")
    write_small_page(small)
    small_contenders = {"addcursor": tool, "sed -i": sed}
    if args.baseline:
        small_contenders["baseline"] = [os.path.abspath(args.baseline), *FIELDS]
    small_medians = compare(folder, small, small_contenders, args.small_runs)
    os.remove(small)
    small_ratio = small_medians["addcursor"] / small_medians["sed -i"]
    print("40-line page (median of %d interleaved runs)" % args.small_runs)
    print("  addcursor      %7.2f ms" % (small_medians["addcursor"] * 1000))
    print("  sed -i         %7.2f ms" % (small_medians["sed -i"] * 1000))
    print("  addcursor / sed -i        = %5.2f   target <= 1.50   %s" % (small_ratio, verdict(small_ratio <= 1.5)))
    if args.baseline:
        print("  baseline       %7.2f ms   (%s)" % (small_medians["baseline"] * 1000, args.baseline))
        print("  addcursor / baseline      = %5.2f   (for information)"
              % (small_medians["addcursor"] / small_medians["baseline"]))


def part_xfs(binary, folder, args):
    tool = [binary, *FIELDS]
    sed = ["sed", "-i", sed_script(), "cursor.hta"]
    dd = ["dd", "if=cursor.hta", "of=copy.hta", "bs=1M", "conv=fsync", "status=none"]
    with reflink_xfs(folder) as xfs:
        if not xfs:
            return
        pristine = os.path.join(xfs, "big.pristine")
        write_lines_page(pristine, 256 * MIB, marker_at=0.95)
        clone = ["sh", "-c", "cp --reflink=always cursor.hta copy.hta && sync copy.hta"]
        xfs_medians = compare(xfs, pristine, {"addcursor": tool, "sed -i": sed,
                                              "dd conv=fsync": dd, "clone": clone}, args.runs)
        os.remove(pristine)
    ours = xfs_medians["addcursor"]
    print("256 MiB page on XFS with reflink, one marker at 95%% (median of %d interleaved runs)"
          % args.runs)
    print("  addcursor      %7.3f s" % ours)
    print("  sed -i         %7.3f s" % xfs_medians["sed -i"])
    print("  dd conv=fsync  %7.3f s" % xfs_medians["dd conv=fsync"])
    print("  cp --reflink   %7.3f s   (a clone of the page, synced; for information)"
          % xfs_medians["clone"])
    ratio_dd = ours / xfs_medians["dd conv=fsync"]
    print("  addcursor / durable copy  = %5.2f   target <= 0.30   %s"
          % (ratio_dd, verdict(ratio_dd <= 0.3)))
    print("  addcursor / sed -i        = %5.2f   (for information)" % (ours / xfs_medians["sed -i"]))


def part_list(binary, folder, args):
    count = 200
    small = os.path.join(folder, "small.pristine")
    write_small_page(small)
    big = os.path.join(folder, "big.pristine")
    write_lines_page(big, 64 * MIB)
    for what, pristine, runs in (("40-line page", small, 11), ("64 MiB page", big, 3)):
        batch, singles = list_against_single_runs(binary, folder, pristine, count, runs)
        print("%d entries on a %s: a list (median of %d runs) against %d single runs"
              % (count, what, runs, count))
        print("  --from list    %7.3f s" % batch)
        print("  single runs    %7.3f s   (one after another)" % singles)
        print("  single runs / list        = %7.1f   (for information)" % (singles / batch))
    os.remove(small)
    os.remove(big)


def part_backup(binary, folder, args):
    big = os.path.join(folder, "big.pristine")
    write_lines_page(big, 256 * MIB)
    plain, backup, same_file = backup_against_plain(binary, folder, big, args.runs)
    os.remove(big)
    print("256 MiB page, one marker in the middle, with and without --backup (median of %d"
          " interleaved runs)" % args.runs)
    print("  plain run      %7.3f s" % plain)
    print("  --backup       %7.3f s" % backup)
    print("  --backup - plain run      = %+7.3f s   (a copy of the page would cost about the"
          " durable copy's time)" % (backup - plain))
    print("  the backup is the old page's own file (no copy): %d of %d runs   %s"
          % (sum(same_file), len(same_file), verdict(all(same_file))))


def part_diff(binary, folder, args):
    spread = os.path.join(folder, "spread.pristine")
    write_spread_markers_page(spread, 64 * MIB, 1000)
    fresh_page(spread, folder)
    peak = peak_memory_of([binary, "-n", "--diff", *FIELDS], folder)
    plain = peak_memory_of([binary, "-n", *FIELDS], folder)
    os.remove(spread)
    print("64 MiB page, a marker every 1000 lines, dry runs")
    print("  peak memory, --diff    %7.2f MiB" % (peak / 1024))
    print("  peak memory, report    %7.2f MiB   (for information)" % (plain / 1024))


PARTS = {"big": part_big, "memory": part_memory, "small": part_small, "xfs": part_xfs,
         "list": part_list, "backup": part_backup, "diff": part_diff}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="runs of each tool on the big page")
    parser.add_argument("--small-runs", type=int, default=51, help="runs on the 40-line page")
    parser.add_argument("--binary", help="addcursor to measure (default: a fresh release build)")
    parser.add_argument("--baseline", help="another addcursor to set beside it on the 40-line page")
    parser.add_argument("--only", default=",".join(PARTS),
                        help="the parts to run, separated by commas: " + ", ".join(PARTS))
    args = parser.parse_args()
    unknown = set(args.only.split(",")) - set(PARTS)
    if unknown:
        sys.exit("unknown parts: " + ", ".join(sorted(unknown)))
    if not os.path.exists("/usr/bin/time"):
        sys.exit("needs /usr/bin/time: apt-get install time")

    binary = os.path.abspath(args.binary) if args.binary else build_release()
    with tempfile.TemporaryDirectory(prefix="addcursor-bench-", dir=os.getcwd()) as folder:
        for name, part in PARTS.items():
            if name in args.only.split(","):
                part(binary, folder, args)
                sys.stdout.flush()


if __name__ == "__main__":
    main()
