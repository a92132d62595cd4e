#!/usr/bin/env python3
"""What one run of spanwright costs, for the default build (the README's tree
build/, linked dynamically) and the static build (preset static, tree
build-static/), each against the same dialogue written with no check at all
(bench/unchecked.cpp, target spanwright_unchecked), built in the same tree
the same way: instructions on the typical answers, wall time on 200 MB of blanks before
them, and wall time and peak memory on one answer of 200 MB of digits, set
beside a plain getc loop that reads the same bytes. The static build is also
set beside the cheapest processes that could stand in for it: an empty C
program and a mawk one-liner doing the same sum, and its peak memory is
taken. Wall times are the fastest of their runs, which machine load cannot
make faster.

With --instructions-only, only what repeats from run to run: the instruction
counts, which CI holds. Every measured run gets the same empty environment,
which the dynamic loader would otherwise read.

Configures either tree where it is missing and builds both targets in each;
fails unless each program is linked as its tree claims (file(1) says how).
Needs valgrind, a C compiler, CMake and file; for the wall times and peaks,
mawk and GNU time too.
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
TOTAL = b"280.50"
# Of the long answer below, whose kitchen's area is 10.12.
LONG_TOTAL = b"170.62"
MAWK_SUM = ('{ for (i = 1; i <= NF; i++) a[n++] = $i } '
            'END { printf "%.2f\\n", a[0] * a[1] + a[2] * a[3] + a[4] * a[5] }')
EMPTY_C = "int main(void) { return 0; }\n"
GETC_C = ("#include <stdio.h>\n"
          "int main(void) { while (getc(stdin) != EOF) {} return 0; }\n")

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
# Preset, tree, and how file(1) must say its programs are linked.
BUILDS = (("default", "build", "dynamically"), ("static", "build-static", "statically"))


class Report:
    """Prints each figure beside its target, and remembers whether all met
    theirs."""

    def __init__(self):
        self.met = True

    def figure(self, label, value, sign, bound, unit=""):
        """A figure whose target is value SIGN bound, SIGN "<=" or "<"."""
        ok = value <= bound if sign == "<=" else value < bound
        self.met = self.met and ok
        shown = f"{value}{unit}" if unit else f"{value:.3f}"
        print(f"    {label + ':':<38}{shown}  (target {sign} {bound}{unit}: "
              f"{'ok' if ok else 'OVER TARGET'})")


def instructions(argv, answers):
    """Instructions executed by a whole run, as callgrind counts them."""
    with open(answers, "rb") as stdin:
        done = subprocess.run(
            [shutil.which("valgrind") or sys.exit("valgrind is not installed"),
             "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
            stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True, env={})
    return int(re.search(rb"Collected : (\d+)", done.stderr).group(1))


def wall_seconds(argv, answers):
    """Wall time of one run, from spawn to reaped."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, answers, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, {}, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed while being timed")
    return elapsed


# Taken by GNU time, which forks from a process of its own: a process
# spawned from this one would start from this one's peak, as exec keeps the
# peak of the memory it replaces.
def peak_kib(argv, answers):
    """Peak resident memory of one run, in KiB."""
    with open(answers, "rb") as stdin:
        done = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdin=stdin, env={},
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(done.stderr.split()[-1])


def fastest_wall_seconds(first, second, answers, runs):
    """Fastest wall times of two commands, each run in turn, so that both share
    whatever the machine is doing meanwhile."""
    first_times, second_times = [], []
    for _ in range(runs):
        first_times.append(wall_seconds(first, answers))
        second_times.append(wall_seconds(second, answers))
    return min(first_times), min(second_times)


def check_linked(path, link):
    """Fails unless file(1) says that the program is linked so."""
    kind = subprocess.run(["file", "-b", path], capture_output=True, text=True,
                          check=True).stdout
    if f"{link} linked" not in kind:
        sys.exit(f"{path} is not {link} linked: {kind.strip()}")


def built(preset, tree, link):
    """The program and the unchecked dialogue of a preset's tree, built now."""
    tree = os.path.join(SOURCE, tree)
    if not os.path.exists(os.path.join(tree, "CMakeCache.txt")):
        subprocess.run(["cmake", "--preset", preset, "-Wno-dev"], cwd=SOURCE, check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", tree, "--target", "spanwright", "spanwright_unchecked"],
                   check=True, stdout=subprocess.DEVNULL)
    programs = [[os.path.join(tree, name)] for name in ("spanwright", "unchecked")]
    for argv in programs:
        check_linked(argv[0], link)
    return programs


def check_total(argv, answers, total):
    """All must do the whole job before their costs are compared."""
    with open(answers, "rb") as stdin:
        out = subprocess.run(argv, stdin=stdin, capture_output=True, check=True, env={}).stdout
    if not out.rstrip(b"\n").endswith(total):
        sys.exit(f"{argv[0]} did not write the total {total.decode()}")


def compiled(tmp, name, source):
    """A C program compiled on the spot, linked as C programs are by default."""
    path = os.path.join(tmp, name)
    with open(path + ".c", "w", encoding="ascii") as f:
        f.write(source)
    subprocess.run(["cc", "-O2", "-o", path, path + ".c"], check=True)
    check_linked(path, "dynamically")
    return [path]


def written(tmp, name, content):
    path = os.path.join(tmp, name)
    with open(path, "wb") as f:
        f.write(content)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", maxsplit=1)[0])
    parser.add_argument("--instructions-only", action="store_true",
                        help="only the instruction counts, which repeat from run to run")
    parser.add_argument("--runs", type=int, default=1000,
                        help="timed runs of the static build and mawk (default 1000)")
    parser.add_argument("--blank-runs", type=int, default=3,
                        help="timed runs of each on 200 MB of blanks or digits (default 3)")
    args = parser.parse_args()
    timed = not args.instructions_only

    report = Report()
    with tempfile.TemporaryDirectory() as tmp:
        answers = written(tmp, "answers", ANSWERS)
        empty = compiled(tmp, "empty", EMPTY_C)
        if timed:
            mawk = [shutil.which("mawk") or sys.exit("mawk is not installed"), MAWK_SUM]
            check_total(mawk, answers, TOTAL)
            getc_loop = compiled(tmp, "getc-loop", GETC_C)
            blanks = written(tmp, "blanks", b" " * 200_000_000 + ANSWERS)
            # One answer of 200 MB, 1.0123456789..., then the other five.
            long_answer = written(tmp, "long-answer", b"1." + b"0123456789" * 20_000_000 +
                                  b"\n10\n11\n9.5\n8\n7\n")

        for preset, tree, link in BUILDS:
            program, unchecked = built(preset, tree, link)
            for argv in (program, unchecked):
                check_total(argv, answers, TOTAL)
            ours = instructions(program, answers)
            unchecked_count = instructions(unchecked, answers)
            print(f"{preset} build ({tree}/, {link} linked)")
            print(f"  instructions: spanwright {ours:,}, unchecked dialogue {unchecked_count:,}")
            report.figure("spanwright / unchecked", ours / unchecked_count, "<=", 1.05)
            if link == "statically":
                # A dynamic build spends its run in the loader.
                empty_count = instructions(empty, answers)
                print(f"  instructions of an empty, dynamically linked C program: {empty_count:,}")
                report.figure("spanwright / empty C program", ours / empty_count, "<=", 1.0)
            if not timed:
                continue

            ours_blanks, unchecked_blanks = fastest_wall_seconds(
                program, unchecked, blanks, args.blank_runs)
            print(f"  fastest wall time on 200 MB of blanks of {args.blank_runs} alternating "
                  f"runs: spanwright {ours_blanks:.2f} s, unchecked {unchecked_blanks:.2f} s")
            report.figure("spanwright / unchecked", ours_blanks / unchecked_blanks, "<=", 0.5)

            check_total(program, long_answer, LONG_TOTAL)
            ours_long, getc_long = fastest_wall_seconds(
                program, getc_loop, long_answer, args.blank_runs)
            print(f"  fastest wall time on one answer of 200 MB of digits of {args.blank_runs} "
                  f"alternating runs: spanwright {ours_long:.2f} s, getc loop {getc_long:.2f} s")
            report.figure("spanwright / getc loop", ours_long / getc_long, "<=", 1.0)
            report.figure("peak resident memory on it", peak_kib(program, long_answer), "<",
                          4096, " KiB")

            if link == "statically":
                mawk_count = instructions(mawk, answers)
                ours_fastest, mawk_fastest = fastest_wall_seconds(program, mawk, answers,
                                                                  args.runs)
                print(f"  instructions of mawk {mawk_count:,}: spanwright / mawk "
                      f"{ours / mawk_count:.3f}")
                print(f"  fastest wall time of {args.runs} alternating runs: "
                      f"spanwright {ours_fastest * 1e6:.0f} us, mawk {mawk_fastest * 1e6:.0f} us")
                report.figure("spanwright / mawk", ours_fastest / mawk_fastest, "<", 1.0)
                report.figure("peak resident memory", peak_kib(program, answers), "<=", 2048,
                              " KiB")
    return 0 if report.met else 1


if __name__ == "__main__":
    sys.exit(main())
