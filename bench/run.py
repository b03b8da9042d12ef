#!/usr/bin/env python3
"""End-to-end figures for addcursor, run by hand (not in CI).

Makes its own pages in a scratch folder, runs the tools interleaved and
prints medians as ratios beside their targets:

  * a 256 MiB page of ordinary lines with one marker in the middle, against
    `sed -i` and against `dd bs=1M conv=fsync` copying the same page;
  * the peak memory (`/usr/bin/time -f %M`) on a page that is one single
    256 MiB line;
  * a 40-line page against `sed -i`.

Usage: python3 bench/run.py [--runs N] [--small-runs N] [--binary PATH]
"""

import argparse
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


def write_lines_page(path, size):
    body = LINE * (size // len(LINE) // 2)
    with open(path, "wb") as page:
        page.write(body)
        page.write(MARKER + b"\n")
        page.write(body)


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
            shutil.copyfile(pristine, os.path.join(folder, "cursor.hta"))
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


def verdict(ok):
    return "meets target" if ok else "MISSES target"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, help="runs of each tool on the big page")
    parser.add_argument("--small-runs", type=int, default=51, help="runs on the 40-line page")
    parser.add_argument("--binary", help="addcursor to measure (default: a fresh release build)")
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
        small_medians = compare(folder, small, {"addcursor": tool, "sed -i": sed},
                                args.small_runs)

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


if __name__ == "__main__":
    main()
