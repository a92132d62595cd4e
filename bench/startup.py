#!/usr/bin/env python3
"""What one run of spanwright costs, for the default build (the README's tree
build/, linked dynamically) and the static build (preset static, tree
build-static/), each against the same dialogue written with no check at all
(bench/unchecked.cpp, target unchecked), built in the same tree the same way:
instructions on the typical answers, and wall time on 200 MB of blanks before
them.  The static build is also set beside the cheapest processes that could
stand in for it: an empty C program and a mawk one-liner doing the same sum,
and its peak memory is taken.  Wall times are the fastest of their runs,
which machine load cannot make faster.

Configures either tree where it is missing and builds both targets in each.
Needs valgrind, mawk, a C compiler, CMake and GNU time.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

ANSWERS = b"12\n10\n11\n9.5\n8\n7\n"
TOTAL = b"280.50\n"
MAWK_SUM = ('{ for (i = 1; i <= NF; i++) a[n++] = $i } '
            'END { printf "%.2f\\n", a[0] * a[1] + a[2] * a[3] + a[4] * a[5] }')

# Both builds.
MAX_UNCHECKED_RATIO = 1.05      # instructions, against the unchecked dialogue
MAX_BLANKS_TIME_RATIO = 1.2     # 200 MB of blanks, against the unchecked dialogue
# The static build only: a dynamic one spends its run in the loader.
MAX_INSTRUCTIONS_RATIO = 1.0    # against the empty C program
MAX_TIME_RATIO = 1.0            # against mawk
MAX_PEAK_KIB = 2048
BLANKS = 200_000_000

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
# Preset, tree, and whether its program must name a dynamic loader.
BUILDS = (("default", "build", True), ("static", "build-static", False))


def instructions(argv, answers):
    """Instructions executed by a whole run, as callgrind counts them."""
    with open(answers, "rb") as stdin:
        done = subprocess.run(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
            stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(re.search(rb"Collected : (\d+)", done.stderr).group(1))


def wall_seconds(argv, answers):
    """Wall time of one run, from spawn to reaped."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, answers, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed while being timed")
    return elapsed


def fastest_wall_seconds(first, second, answers, runs):
    """Fastest wall times of two commands, each run in turn, so that both share
    whatever the machine is doing meanwhile."""
    first_times, second_times = [], []
    for _ in range(runs):
        first_times.append(wall_seconds(first, answers))
        second_times.append(wall_seconds(second, answers))
    return min(first_times), min(second_times)


def peak_kib(argv, answers):
    """Peak resident memory of one run, in KiB."""
    with open(answers, "rb") as stdin:
        done = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdin=stdin,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(done.stderr.split()[-1])


def names_a_loader(path):
    """Whether an ELF program has a PT_INTERP header, as a dynamic one has."""
    with open(path, "rb") as f:
        header = f.read(64)
        if header[:4] != b"\x7fELF":
            sys.exit(f"{path} is not an ELF program")
        wide, order = header[4] == 2, "<" if header[5] == 1 else ">"
        if wide:
            phoff, = struct.unpack_from(order + "Q", header, 32)
            entry_size, count = struct.unpack_from(order + "HH", header, 54)
        else:
            phoff, = struct.unpack_from(order + "I", header, 28)
            entry_size, count = struct.unpack_from(order + "HH", header, 42)
        for index in range(count):
            f.seek(phoff + index * entry_size)
            kind, = struct.unpack(order + "I", f.read(4))
            if kind == 3:
                return True
    return False


def built(preset, tree, dynamic):
    """The program and the unchecked dialogue of a preset's tree, built now."""
    tree = os.path.join(SOURCE, tree)
    if not os.path.exists(os.path.join(tree, "CMakeCache.txt")):
        subprocess.run(["cmake", "--preset", preset, "-Wno-dev"], cwd=SOURCE, check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", tree, "--target", "spanwright", "unchecked"],
                   check=True, stdout=subprocess.DEVNULL)
    programs = [[os.path.join(tree, name)] for name in ("spanwright", "unchecked")]
    for argv in programs:
        if names_a_loader(argv[0]) != dynamic:
            sys.exit(f"{argv[0]} is not linked {'dynamically' if dynamic else 'statically'}")
    return programs


def check_total(argv, answers):
    """All must do the whole job before their costs are compared."""
    with open(answers, "rb") as stdin:
        out = subprocess.run(argv, stdin=stdin, capture_output=True, check=True).stdout
    if not out.endswith(TOTAL):
        sys.exit(f"{argv[0]} did not write the total 280.50")


def verdict(ok):
    return "ok" if ok else "OVER TARGET"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", maxsplit=1)[0])
    parser.add_argument("--runs", type=int, default=1000,
                        help="timed runs of the static build and mawk (default 1000)")
    parser.add_argument("--blank-runs", type=int, default=3,
                        help="timed runs of each on 200 MB of blanks (default 3)")
    args = parser.parse_args()

    mawk = [shutil.which("mawk") or sys.exit("mawk is not installed"), MAWK_SUM]
    met = True
    with tempfile.TemporaryDirectory() as tmp:
        answers = os.path.join(tmp, "answers")
        with open(answers, "wb") as f:
            f.write(ANSWERS)
        empty_source = os.path.join(tmp, "empty.c")
        with open(empty_source, "w", encoding="ascii") as f:
            f.write("int main(void) { return 0; }\n")
        empty = [os.path.join(tmp, "empty")]
        subprocess.run([os.environ.get("CC", "cc"), "-O2", "-o", empty[0], empty_source],
                       check=True)
        blanks = os.path.join(tmp, "blanks")
        with open(blanks, "wb") as f:
            f.write(b" " * BLANKS + ANSWERS)
        check_total(mawk, answers)

        for preset, tree, dynamic in BUILDS:
            program, unchecked = built(preset, tree, dynamic)
            for argv in (program, unchecked):
                check_total(argv, answers)
            ours = instructions(program, answers)
            unchecked_count = instructions(unchecked, answers)
            to_unchecked = ours / unchecked_count
            ours_blanks, unchecked_blanks = fastest_wall_seconds(
                program, unchecked, blanks, args.blank_runs)
            blanks_ratio = ours_blanks / unchecked_blanks
            print(f"{preset} build ({tree}/, linked {'dynamically' if dynamic else 'statically'})")
            print(f"  instructions: spanwright {ours:,}, unchecked dialogue {unchecked_count:,}")
            print(f"    spanwright / unchecked:       {to_unchecked:.3f}  (target <= "
                  f"{MAX_UNCHECKED_RATIO:.2f}: {verdict(to_unchecked <= MAX_UNCHECKED_RATIO)})")
            print(f"  fastest wall time on 200 MB of blanks of {args.blank_runs} alternating "
                  f"runs: spanwright {ours_blanks:.2f} s, unchecked {unchecked_blanks:.2f} s")
            print(f"    spanwright / unchecked:       {blanks_ratio:.3f}  (target <= "
                  f"{MAX_BLANKS_TIME_RATIO:.1f}: {verdict(blanks_ratio <= MAX_BLANKS_TIME_RATIO)})")
            met = met and to_unchecked <= MAX_UNCHECKED_RATIO
            met = met and blanks_ratio <= MAX_BLANKS_TIME_RATIO
            if dynamic:
                continue

            empty_count = instructions(empty, answers)
            mawk_count = instructions(mawk, answers)
            to_empty = ours / empty_count
            ours_fastest, mawk_fastest = fastest_wall_seconds(program, mawk, answers, args.runs)
            time_ratio = ours_fastest / mawk_fastest
            peak = peak_kib(program, answers)
            print(f"  the static build only: instructions of an empty C program "
                  f"{empty_count:,}, mawk {mawk_count:,}")
            print(f"    spanwright / empty C program: {to_empty:.3f}  (target <= "
                  f"{MAX_INSTRUCTIONS_RATIO:.1f}: {verdict(to_empty <= MAX_INSTRUCTIONS_RATIO)})")
            print(f"    spanwright / mawk:            {ours / mawk_count:.3f}")
            print(f"  fastest wall time of {args.runs} alternating runs: "
                  f"spanwright {ours_fastest * 1e6:.0f} us, mawk {mawk_fastest * 1e6:.0f} us")
            print(f"    spanwright / mawk:            {time_ratio:.3f}  "
                  f"(target < {MAX_TIME_RATIO:.1f}: {verdict(time_ratio < MAX_TIME_RATIO)})")
            print(f"  peak resident memory: {peak} KiB  "
                  f"(target <= {MAX_PEAK_KIB} KiB: {verdict(peak <= MAX_PEAK_KIB)})")
            met = met and to_empty <= MAX_INSTRUCTIONS_RATIO and time_ratio < MAX_TIME_RATIO
            met = met and peak <= MAX_PEAK_KIB
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
