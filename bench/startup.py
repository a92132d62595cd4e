#!/usr/bin/env python3
"""What one run of spanwright costs, next to the cheapest processes that could
stand in for it: an empty C program, a mawk one-liner doing the same sum, and
the same dialogue written with no check at all (bench/unchecked.cpp), which
it builds in the program's own CMake tree, as the program is built (target
unchecked).  Against that dialogue it also times 200 MB of blanks before the
answers.  Wall times are the fastest of their runs, which machine load
cannot make faster.

Pass the program's path in a CMake tree, or build the README's tree first.
Needs valgrind, mawk, a C compiler, CMake and GNU time.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ANSWERS = b"12\n10\n11\n9.5\n8\n7\n"
TOTAL = b"280.50\n"
MAWK_SUM = ('{ for (i = 1; i <= NF; i++) a[n++] = $i } '
            'END { printf "%.2f\\n", a[0] * a[1] + a[2] * a[3] + a[4] * a[5] }')

MAX_INSTRUCTIONS_RATIO = 1.0    # against the empty C program
MAX_UNCHECKED_RATIO = 1.05      # instructions, against the unchecked dialogue
MAX_TIME_RATIO = 1.0            # against mawk
MAX_BLANKS_TIME_RATIO = 1.2     # 200 MB of blanks, against the unchecked dialogue
MAX_PEAK_KIB = 2048
BLANKS = 200_000_000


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


def verdict(ok):
    return "ok" if ok else "OVER TARGET"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", nargs="?",
                        default=os.path.join(here, "..", "build", "spanwright"))
    parser.add_argument("--runs", type=int, default=1000,
                        help="timed runs of each command (default 1000)")
    parser.add_argument("--blank-runs", type=int, default=3,
                        help="timed runs of each on 200 MB of blanks (default 3)")
    args = parser.parse_args()

    program = [os.path.abspath(args.program)]
    mawk = [shutil.which("mawk") or sys.exit("mawk is not installed"), MAWK_SUM]

    with tempfile.TemporaryDirectory() as tmp:
        answers = os.path.join(tmp, "answers")
        with open(answers, "wb") as f:
            f.write(ANSWERS)
        empty_source = os.path.join(tmp, "empty.c")
        with open(empty_source, "w") as f:
            f.write("int main(void) { return 0; }\n")
        empty = [os.path.join(tmp, "empty")]
        subprocess.run([os.environ.get("CC", "cc"), "-O2", "-o", empty[0], empty_source],
                       check=True)
        tree = os.path.dirname(program[0])
        subprocess.run(["cmake", "--build", tree, "--target", "unchecked"], check=True,
                       stdout=subprocess.DEVNULL)
        unchecked = [os.path.join(tree, "unchecked")]
        blanks = os.path.join(tmp, "blanks")
        with open(blanks, "wb") as f:
            f.write(b" " * BLANKS + ANSWERS)

        # All must do the whole job before their costs are compared.
        for argv in (program, mawk, unchecked):
            with open(answers, "rb") as stdin:
                out = subprocess.run(argv, stdin=stdin, capture_output=True, check=True).stdout
            if not out.endswith(TOTAL):
                sys.exit(f"{argv[0]} did not write the total 280.50")

        ours = instructions(program, answers)
        empty_count = instructions(empty, answers)
        mawk_count = instructions(mawk, answers)
        unchecked_count = instructions(unchecked, answers)

        ours_fastest, mawk_fastest = fastest_wall_seconds(program, mawk, answers, args.runs)
        peak = peak_kib(program, answers)
        ours_blanks_fastest, unchecked_blanks_fastest = fastest_wall_seconds(
            program, unchecked, blanks, args.blank_runs)

    to_empty = ours / empty_count
    to_mawk = ours / mawk_count
    to_unchecked = ours / unchecked_count
    time_ratio = ours_fastest / mawk_fastest
    blanks_ratio = ours_blanks_fastest / unchecked_blanks_fastest
    print(f"instructions: spanwright {ours:,}, empty C program {empty_count:,}, "
          f"mawk {mawk_count:,}, unchecked dialogue {unchecked_count:,}")
    print(f"  spanwright / empty C program: {to_empty:.3f}  "
          f"(target <= {MAX_INSTRUCTIONS_RATIO:.1f}: {verdict(to_empty <= MAX_INSTRUCTIONS_RATIO)})")
    print(f"  spanwright / mawk:            {to_mawk:.3f}")
    print(f"  spanwright / unchecked:       {to_unchecked:.3f}  "
          f"(target <= {MAX_UNCHECKED_RATIO:.2f}: {verdict(to_unchecked <= MAX_UNCHECKED_RATIO)})")
    print(f"fastest wall time of {args.runs} alternating runs: "
          f"spanwright {ours_fastest * 1e6:.0f} us, mawk {mawk_fastest * 1e6:.0f} us")
    print(f"  spanwright / mawk:            {time_ratio:.3f}  "
          f"(target < {MAX_TIME_RATIO:.1f}: {verdict(time_ratio < MAX_TIME_RATIO)})")
    print(f"fastest wall time on 200 MB of blanks of {args.blank_runs} alternating runs: "
          f"spanwright {ours_blanks_fastest:.2f} s, unchecked {unchecked_blanks_fastest:.2f} s")
    print(f"  spanwright / unchecked:       {blanks_ratio:.3f}  "
          f"(target <= {MAX_BLANKS_TIME_RATIO:.1f}: {verdict(blanks_ratio <= MAX_BLANKS_TIME_RATIO)})")
    print(f"peak resident memory: {peak} KiB  "
          f"(target <= {MAX_PEAK_KIB} KiB: {verdict(peak <= MAX_PEAK_KIB)})")
    met = (to_empty <= MAX_INSTRUCTIONS_RATIO and to_unchecked <= MAX_UNCHECKED_RATIO
           and time_ratio < MAX_TIME_RATIO and blanks_ratio <= MAX_BLANKS_TIME_RATIO
           and peak <= MAX_PEAK_KIB)
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
