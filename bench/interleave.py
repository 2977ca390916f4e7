#!/usr/bin/env python3
"""Times builds of zumarok against each other in interleaved whole runs.

    bench/interleave.py ROUNDS HEX_FILE "ARGS" PROGRAM [PROGRAM ...]

Each program converts its own copy of HEX_FILE (in a temporary folder under
/dev/shm where it exists) with ARGS after the file name, ROUNDS times; the
programs take turns, in alternating order, so that a drift of the machine
falls on all of them alike. Prints each one's median and mean and its median
as a ratio to the first program's. Pin it to one core (taskset -c N) on a
busy machine.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    rounds, hex_file, args, programs = int(sys.argv[1]), sys.argv[2], sys.argv[3].split(), sys.argv[4:]
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    name = "IN" + os.path.splitext(hex_file)[1]
    dirs = []
    for _ in programs:
        d = tempfile.mkdtemp(dir=base)
        shutil.copy(hex_file, os.path.join(d, name))
        dirs.append(d)
    times = [[] for _ in programs]
    try:
        for r in range(rounds):
            order = range(len(programs)) if r % 2 == 0 else reversed(range(len(programs)))
            for i in order:
                started = time.perf_counter()
                subprocess.run([os.path.abspath(programs[i]), name] + args, cwd=dirs[i],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
                times[i].append(time.perf_counter() - started)
    finally:
        for d in dirs:
            shutil.rmtree(d)
    first = statistics.median(times[0])
    for program, t in zip(programs, times):
        median = statistics.median(t)
        print("%-40s median %7.3f ms  mean %7.3f ms  ratio %.4f" %
              (program, median * 1e3, statistics.mean(t) * 1e3, median / first))


if __name__ == "__main__":
    main()
