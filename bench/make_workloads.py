#!/usr/bin/env python3
"""Writes the benchmark workloads into a folder, the same bytes for the same seed.

dense1m.hex   0xFFFF0 bytes, 16 a record, a segment record every 64 K (about 2.9 MB)
dense64k.hex  64 K bytes, 16 a record, no segment records
sparse.hex    short records scattered over the whole 1 MB space, in random order
tail100m.hex  a small image followed by about 100 MB of blank lines, spaces and
              records after the end record
"""
import os
import random
import sys


def record(rtype, address, data):
    total = len(data) + (address >> 8) + (address & 0xFF) + rtype + sum(data)
    body = "".join("%02X" % b for b in data)
    return ":%02X%04X%02X%s%02X\n" % (len(data), address & 0xFFFF, rtype, body, (-total) & 0xFF)


def dense(rng, size):
    lines = []
    for address in range(0, size, 16):
        if address % 0x10000 == 0 and size > 0x10000:
            segment = address >> 4
            lines.append(record(2, 0, [segment >> 8, segment & 0xFF]))
        data = [rng.randrange(256) for _ in range(min(16, size - address))]
        lines.append(record(0, address & 0xFFFF, data))
    lines.append(":00000001FF\n")
    return "".join(lines)


def sparse(rng):
    recs = []
    for _ in range(2000):
        address = rng.randrange(0, 0xFFFF0 - 32) & ~0x1F
        recs.append((address, [rng.randrange(256) for _ in range(rng.randrange(1, 33))]))
    recs.append((0, [0x55]))
    recs.append((0xFFFE0, [0xAA] * 16))
    rng.shuffle(recs)
    lines = []
    seen = set()
    for address, data in recs:
        if address in seen:
            continue
        seen.add(address)
        segment = (address >> 16) << 12
        lines.append(record(2, 0, [segment >> 8, segment & 0xFF]))
        lines.append(record(0, address & 0xFFFF, data))
    lines.append(":00000001FF\n")
    return "".join(lines)


def with_tail(rng, megabytes):
    head = dense(rng, 4096)
    filler = " \t\r\n" * 64 + "\n\n" + record(0, 0x100, [1, 2, 3, 4])
    chunk = filler * ((1 << 20) // len(filler) + 1)
    return head, chunk[: 1 << 20], megabytes


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "bench/workloads"
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1987
    os.makedirs(out, exist_ok=True)
    rng = random.Random(seed)
    with open(os.path.join(out, "dense1m.hex"), "w", newline="") as f:
        f.write(dense(rng, 0xFFFF0))
    with open(os.path.join(out, "dense64k.hex"), "w", newline="") as f:
        f.write(dense(rng, 0x10000))
    with open(os.path.join(out, "sparse.hex"), "w", newline="") as f:
        f.write(sparse(rng))
    head, chunk, megabytes = with_tail(rng, 100)
    with open(os.path.join(out, "tail100m.hex"), "w", newline="") as f:
        f.write(head)
        for _ in range(megabytes):
            f.write(chunk)
    print("workloads in", out)


if __name__ == "__main__":
    main()
