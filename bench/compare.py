#!/usr/bin/env python3
"""Times zumarok against objcopy (and srec_cat where installed) and the floor.

    bench/compare.py BUILD_DIR WORKLOAD_DIR [RUNS]

Every tool converts the same files in the same run; the commands alternate
over RUNS rounds, and the script prints medians and each peer's time as a
ratio to ours. Before timing, it checks that every tool wrote the same image,
and it refuses to time a tool that did not.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def span(path):
    """Lowest address and byte span of a file of types 00, 01 and 02."""
    low, high, base = None, 0, 0
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line.startswith(":"):
                continue
            count, address, rtype = int(line[1:3], 16), int(line[3:7], 16), int(line[7:9], 16)
            if rtype == 1:
                break
            if rtype == 2:
                base = int(line[9:13], 16) * 16
            elif rtype == 0:
                a = base + address
                low = a if low is None else min(low, a)
                high = max(high, a + count - 1)
    return low, high - low + 1


def main():
    build, workloads = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 21
    zumarok = os.path.abspath(os.path.join(build, "zumarok"))
    floor = os.path.abspath(os.path.join(build, "bench", "zumarok_floor"))
    srec_cat = shutil.which("srec_cat")
    work = tempfile.mkdtemp(prefix="zumarok-bench-")
    try:
        for name in ("dense1m.hex", "dense64k.hex", "sparse.hex", "tail100m.hex"):
            source = os.path.abspath(os.path.join(workloads, name))
            low, size = span(source)
            hexfile = os.path.join(work, "IN.HEX")
            shutil.copyfile(source, hexfile)
            # A size of 512 or less counts in K: give small images one byte more.
            given = max(size, 513)
            tools = {
                "zumarok explicit": ([zumarok, "IN.HEX", "0", "0%X" % low, str(given)], "IN.bin"),
                "zumarok A A": ([zumarok, "IN.HEX", "0", "A", "A"], "IN.bin") if low % 0x2000 == 0 else None,
                "objcopy": (["objcopy", "-I", "ihex", "-O", "binary", "IN.HEX", "objcopy.bin"], "objcopy.bin"),
                "floor": ([floor, "IN.HEX", "floor.bin", "%X" % low, str(size)], "floor.bin"),
            }
            if srec_cat:
                tools["srec_cat"] = ([srec_cat, "IN.HEX", "-Intel", "-offset", "-0x%X" % low, "-o", "srec.bin",
                                      "-Binary"], "srec.bin")
            tools = {k: v for k, v in tools.items() if v}
            reference = None
            for label, (command, output) in tools.items():
                subprocess.run(command, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
                with open(os.path.join(work, output), "rb") as f:
                    image = f.read()[:size]
                if reference is None:
                    reference = image
                elif image != reference:
                    sys.exit("%s wrote a different image for %s: refusing to time it" % (label, name))
            times = {label: [] for label in tools}
            for _ in range(runs):
                for label, (command, _) in tools.items():
                    started = time.perf_counter()
                    subprocess.run(command, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    times[label].append(time.perf_counter() - started)
            ours = statistics.median(times["zumarok explicit"])
            print("%s (%d bytes of text, %d-byte image), median of %d runs:" % (name, os.path.getsize(source), size,
                                                                                runs))
            for label, samples in times.items():
                median = statistics.median(samples)
                print("  %-17s %8.2f ms   %5.2fx ours" % (label, median * 1000, median / ours))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
