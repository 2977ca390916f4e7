#!/usr/bin/env python3
"""Times a build of zumarok on every workload against the I/O floor of a
safe replacement and against an earlier release, in interleaved runs.

    bench/standing.py BUILD_DIR OLD_ZUMAROK WORKLOAD_DIR [ROUNDS]

BUILD_DIR is a build configured with -DZUMAROK_BENCH=ON (for
bench/zumarok_replace_floor); OLD_ZUMAROK is the earlier release's binary;
WORKLOAD_DIR is what bench/make_workloads.py wrote. Where objcopy is
installed, an S-record copy of dense1m.hex is timed too.

Every workload is converted with an explicit size (0 LOW SIZE) and, where
its image starts on a boundary that A finds, with 0 A A. Each command runs
in a folder of its own (under /dev/shm where it exists) with its own copy of
the file; the commands take turns in an order shuffled each round, so that
a drift of the machine, and what one command leaves in the caches for the
next, fall on all of them alike. The three programs run from copies in one
folder, since where a binary lies was seen to change its time. Prints
medians, and ours as a ratio to the floor and to the earlier release, each
timed in rounds of its own against ours. Pin it to one core (taskset -c N).
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts
from compare import span  # noqa: E402

WORKLOADS = ("dense1m.hex", "dense64k.hex", "sparse.hex", "tail100m.hex")


def timed(commands, rounds):
    """Median seconds of each (argv, cwd) command over interleaved rounds."""
    times = [[] for _ in commands]
    shuffle = random.Random(1987).shuffle
    for _ in range(rounds):
        order = list(range(len(commands)))
        shuffle(order)
        for i in order:
            argv, cwd = commands[i]
            started = time.perf_counter()
            subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            times[i].append(time.perf_counter() - started)
    return [statistics.median(t) for t in times]


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    build, old, workloads = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 31
    new = os.path.abspath(os.path.join(build, "zumarok"))
    floor = os.path.abspath(os.path.join(build, "bench", "zumarok_replace_floor"))
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    top = tempfile.mkdtemp(dir=base)
    try:
        # The programs run from copies side by side: the same binary run
        # from two folders of one disk was seen to differ by 3 % in time.
        programs = os.path.join(top, "programs")
        os.mkdir(programs)
        for path, copy in ((new, "new"), (old, "old"), (floor, "floor")):
            shutil.copy(path, os.path.join(programs, copy))
        new, old, floor = (os.path.join(programs, copy) for copy in ("new", "old", "floor"))
        files = []
        for name in WORKLOADS:
            source = os.path.join(workloads, name)
            files.append((name, source, span(source)))
        if shutil.which("objcopy"):
            srec = os.path.join(top, "dense1m.s19")
            subprocess.run(["objcopy", "-I", "ihex", "-O", "srec", os.path.join(workloads, "dense1m.hex"), srec],
                           check=True)
            files.append(("dense1m.s19", srec, files[0][2]))
        print("%-13s %-15s %9s %9s %9s %7s %7s" % ("workload", "args", "new ms", "old ms", "floor ms", "/floor",
                                                  "/old"))
        for name, source, (low, size) in files:
            # A size of 512 or less counts in K: give small images one byte more.
            runs = [["0", "%X" % low, str(max(size, 513))]]
            if low % 0x2000 == 0:
                runs.append(["0", "A", "A"])
            for args in runs:
                dirs = []
                for _ in range(3):
                    d = tempfile.mkdtemp(dir=top)
                    shutil.copy(source, os.path.join(d, name))
                    dirs.append(d)
                ours = ([new, name] + args, dirs[0])
                # Against the release and against the floor in rounds of
                # their own: the floor reads its whole input, which for
                # tail100m.hex leaves the caches cold for whatever follows.
                t_new, t_old = timed([ours, ([old, name] + args, dirs[1])], rounds)
                t_ours, t_floor = timed([ours, ([floor, name, "OUT.bin", str(size)], dirs[2])], rounds)
                print("%-13s %-15s %9.3f %9.3f %9.3f %7.3f %7.3f" % (name, " ".join(args), t_new * 1e3,
                                                                    t_old * 1e3, t_floor * 1e3, t_ours / t_floor,
                                                                    t_new / t_old))
                for d in dirs:
                    shutil.rmtree(d)
    finally:
        shutil.rmtree(top)


if __name__ == "__main__":
    main()
