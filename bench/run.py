#!/usr/bin/env python3
"""End-to-end figures for addcursor, run by hand (not in CI).

Makes its own pages in a scratch folder, runs the tools interleaved and
prints medians as ratios beside their targets:

  * a 256 MiB page of ordinary lines with one marker in the middle, against
    `sed -i` and against `dd bs=1M conv=fsync` copying the same page;
  * the peak memory (`/usr/bin/time -f %M`) on a page that is one single
    256 MiB line;
  * a 40-line page against `sed -i` (and, with --baseline, against another
    build of addcursor, such as the one before a change);
  * as root: a 256 MiB page whose only marker stands at 95% of it, on a
    loop-mounted XFS with reflink (made in the scratch folder and removed
    afterwards), against `sed -i` and the durable copy. There the run shares
    the unchanged blocks before the marker instead of writing them.

Usage: python3 bench/run.py [--runs N] [--small-runs N] [--binary PATH] [--baseline PATH]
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


def compare(folder, pristine, contenders, runs):
    """Runs each contender `runs` times, interleaved, on a fresh copy of the
    pristine page; returns the median seconds of each."""
    times = {name: [] for name in contenders}
    for _ in range(runs):
        for name, command in contenders.items():
            # A real copy: the page must not share blocks with the pristine one.
            with open(pristine, "rb") as source, open(os.path.join(folder, "cursor.hta"), "wb") as page:
                shutil.copyfileobj(source, page, MIB)
            if os.path.exists(os.path.join(folder, "copy.hta")):
                os.remove(os.path.join(folder, "copy.hta"))
            subprocess.run(["sync"], check=True)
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="runs of each tool on the big page")
    parser.add_argument("--small-runs", type=int, default=51, help="runs on the 40-line page")
    parser.add_argument("--binary", help="addcursor to measure (default: a fresh release build)")
    parser.add_argument("--baseline", help="another addcursor to set beside it on the 40-line page")
    args = parser.parse_args()
    if not os.path.exists("/usr/bin/time"):
        sys.exit("needs /usr/bin/time: apt-get install time")

    binary = os.path.abspath(args.binary) if args.binary else build_release()
    tool = [binary, *FIELDS]
    sed = ["sed", "-i", sed_script(), "cursor.hta"]
    dd = ["dd", "if=cursor.hta", "of=copy.hta", "bs=1M", "conv=fsync", "status=none"]
    # For information: the same copy, then renamed over the page, which also
    # pays for freeing the old page's blocks as any replacement must.
    dd_mv = ["sh", "-c", " ".join(dd) + " && mv -f copy.hta cursor.hta"]

    with tempfile.TemporaryDirectory(prefix="addcursor-bench-", dir=os.getcwd()) as folder:
        big = os.path.join(folder, "big.pristine")
        write_lines_page(big, 256 * MIB)
        medians = compare(folder, big, {"addcursor": tool, "sed -i": sed, "dd conv=fsync": dd,
                                        "dd + mv": dd_mv}, args.runs)
        os.remove(big)

        line = os.path.join(folder, "line.pristine")
        write_single_line_page(line, 256 * MIB)
        peak = peak_memory_kib(binary, folder, line)
        os.remove(line)

        small = os.path.join(folder, "small.pristine")
        with open(small, "wb") as page:
            for number in range(40):
                page.write(MARKER + b"\n" if number == 11 else LINE)
        small_contenders = {"addcursor": tool, "sed -i": sed}
        if args.baseline:
            small_contenders["baseline"] = [os.path.abspath(args.baseline), *FIELDS]
        small_medians = compare(folder, small, small_contenders, args.small_runs)

        with reflink_xfs(folder) as xfs:
            if xfs:
                pristine = os.path.join(xfs, "big.pristine")
                write_lines_page(pristine, 256 * MIB, marker_at=0.95)
                clone = ["sh", "-c", "cp --reflink=always cursor.hta copy.hta && sync copy.hta"]
                xfs_medians = compare(xfs, pristine, {"addcursor": tool, "sed -i": sed,
                                                      "dd conv=fsync": dd, "clone": clone},
                                      args.runs)
                os.remove(pristine)

    ours = medians["addcursor"]
    print("256 MiB page, one marker in the middle (median of %d interleaved runs)" % args.runs)
    print("  addcursor      %7.3f s" % ours)
    print("  sed -i         %7.3f s" % medians["sed -i"])
    print("  dd conv=fsync  %7.3f s" % medians["dd conv=fsync"])
    print("  dd + mv        %7.3f s   (the copy renamed over the page; for information)" % medians["dd + mv"])
    ratio_sed = ours / medians["sed -i"]
    ratio_dd = ours / medians["dd conv=fsync"]
    print("  addcursor / sed -i        = %5.2f   target <= 0.50   %s" % (ratio_sed, verdict(ratio_sed <= 0.5)))
    print("  addcursor / durable copy  = %5.2f   target <= 1.30   %s" % (ratio_dd, verdict(ratio_dd <= 1.3)))
    print("  addcursor / durable copy renamed over the page = %5.2f   (for information)"
          % (ours / medians["dd + mv"]))
    print("one 256 MiB line")
    print("  peak memory    %7.2f MiB   target <= 8 MiB   %s" % (peak / 1024, verdict(peak <= 8 * 1024)))
    small_ratio = small_medians["addcursor"] / small_medians["sed -i"]
    print("40-line page (median of %d interleaved runs)" % args.small_runs)
    print("  addcursor      %7.2f ms" % (small_medians["addcursor"] * 1000))
    print("  sed -i         %7.2f ms" % (small_medians["sed -i"] * 1000))
    print("  addcursor / sed -i        = %5.2f   target <= 1.50   %s" % (small_ratio, verdict(small_ratio <= 1.5)))
    if args.baseline:
        print("  baseline       %7.2f ms   (%s)" % (small_medians["baseline"] * 1000, args.baseline))
        print("  addcursor / baseline      = %5.2f   (for information)"
              % (small_medians["addcursor"] / small_medians["baseline"]))
    if xfs:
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


if __name__ == "__main__":
    main()
