#!/usr/bin/env python3
"""Whole-process comparison of a compile against GNU as, GNU cpp and cp.

Generates the inputs in a scratch directory, runs every command several
rounds in turn (monitor, yardstick, monitor, yardstick, ...), and prints the
median wall time and peak memory of each, and the ratios the goals name:
  - plain source (comment lines), 100 MiB: the monitor against `as` reading
    the same lines with its own comment character, and against `cp`;
  - macro-heavy source, 10 MiB, 300 macros: the monitor against `cpp -P` on
    the equivalent C file;
  - scaling: the plain compile at 25, 50 and 100 MiB, in seconds per MiB.

Usage: bench/compare.py MONITOR [--rounds N] [--plain-mib N] [--macro-mib N]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

LINE = "; a comment line of plain text, 64 bytes long, nothing special\n"


GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def measure(command, stdin_bytes=None, cwd=None):
    """Wall seconds and peak resident KiB of one run of `command`.

    The peak comes from GNU time when it is installed: a child forked from
    this process would otherwise start from this process's own size."""
    report = tempfile.NamedTemporaryFile(prefix="veldrin-peak-", delete=False)
    report.close()
    timed = [GNU_TIME, "-f", "%M", "-o", report.name] + command if GNU_TIME else command
    start = time.monotonic()
    process = subprocess.Popen(timed, cwd=cwd, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if stdin_bytes is not None:
        process.stdin.write(stdin_bytes)
    process.stdin.close()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    peak = usage.ru_maxrss
    if GNU_TIME:
        with open(report.name) as f:
            peak = int(f.read().split()[-1])
    os.unlink(report.name)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{command[0]} failed with status {os.waitstatus_to_exitcode(status)}")
    return wall, peak


def compare(name, a, b, rounds):
    """Runs the (label, command, stdin) pairs a and b in turn; prints medians."""
    times = {a[0]: [], b[0]: []}
    peaks = {a[0]: [], b[0]: []}
    ratios = []
    for _ in range(rounds + 1):
        wa, pa = measure(a[1], a[2], a[3])
        wb, pb = measure(b[1], b[2], b[3])
        times[a[0]].append(wa)
        times[b[0]].append(wb)
        peaks[a[0]].append(pa)
        peaks[b[0]].append(pb)
        ratios.append(wa / wb)
    for label in times:  # the first round warms the caches and is left out
        times[label] = times[label][1:]
        peaks[label] = peaks[label][1:]
    ratio = statistics.median(ratios[1:])
    print(f"{name}:")
    for label in (a[0], b[0]):
        print(f"  {label:<10} median {statistics.median(times[label]):7.3f} s"
              f"  (min {min(times[label]):.3f}, max {max(times[label]):.3f})"
              f"  peak {statistics.median(peaks[label]) / 1024:7.1f} MiB")
    print(f"  ratio {a[0]}/{b[0]}: median {ratio:.2f} over {rounds} rounds")
    return ratio, statistics.median(times[a[0]])


def macro_sources(directory, mebibytes):
    """The monitor's macro source and the equivalent C file for cpp."""
    asm = [f"##:M{i} <#1|#0>\n" for i in range(150)]
    asm += [f"##:N{i} [#0..n]\n" for i in range(150)]
    c = [f"#define M{i}(a,b) <b|a>\n" for i in range(150)]
    c += [f"#define N{i}(...) [__VA_ARGS__]\n" for i in range(150)]
    size = 0
    line = 0
    while size < mebibytes << 20:
        m = line % 150
        text = f"line {line} calls M{m}(a,b) and N{m}(x,y,z) in the middle of ordinary text\n"
        asm.append("; " + text)
        c.append(text)
        size += len(text) + 2
        line += 1
    with open(os.path.join(directory, "macros.asm"), "w") as f:
        f.writelines(asm)
    with open(os.path.join(directory, "macros.c"), "w") as f:
        f.writelines(c)


def plain_source(directory, name, mebibytes):
    # Written in chunks: this process stays small, and so does the peak
    # memory that its children start from.
    lines = (mebibytes << 20) // len(LINE)
    for suffix, line in ((".asm", LINE), (".s", LINE.replace(";", "#"))):
        chunk = line * 16384
        with open(os.path.join(directory, name + suffix), "w") as f:
            for _ in range(lines // 16384):
                f.write(chunk)
            f.write(line * (lines % 16384))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("monitor")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--plain-mib", type=int, default=100)
    parser.add_argument("--macro-mib", type=int, default=10)
    args = parser.parse_args()
    monitor = os.path.abspath(args.monitor)
    for tool in ("as", "cpp", "cp"):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} is not installed (binutils and cpp come with g++)")
    directory = tempfile.mkdtemp(prefix="veldrin-compare-")
    try:
        plain_source(directory, "plain", args.plain_mib)
        macro_sources(directory, args.macro_mib)
        _, floor = measure(["true"])
        print(f"(peak memory of a trivial child: {floor / 1024:.1f} MiB)")

        def compile_command(name):
            return ("monitor", [monitor], f"C{name}\nQ\n".encode(), directory)

        print(f"{args.plain_mib} MiB of comment lines")
        compare("  against as", compile_command("plain.asm"),
                ("as", ["as", "plain.s", "-o", "/dev/null"], None, directory), args.rounds)
        compare("  against cp", compile_command("plain.asm"),
                ("cp", ["cp", "plain.asm", "copy.asm"], None, directory), args.rounds)
        print(f"{args.macro_mib} MiB with 300 macros")
        compare("  against cpp", compile_command("macros.asm"),
                ("cpp", ["cpp", "-P", "macros.c", "-o", "macros.i"], None, directory),
                args.rounds)
        print("scaling of the plain compile")
        for mebibytes in (args.plain_mib // 4, args.plain_mib // 2, args.plain_mib):
            plain_source(directory, f"p{mebibytes}", mebibytes)
            times = sorted(measure([monitor], f"Cp{mebibytes}.asm\nQ\n".encode(), directory)[0]
                           for _ in range(args.rounds))
            median = statistics.median(times)
            print(f"  {mebibytes:4d} MiB: median {median:.3f} s, {median / mebibytes * 1000:.2f} ms/MiB")
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
