#!/usr/bin/env python3
# Writes MON8K.HEX: an 8 K 6502 monitor for E000-FFFF, as the README
# mirrors it in a 27256. Reset code that prints a banner to a port at 8000,
# the banner, an RTI for NMI and IRQ, and the three vectors at FFFA.
code = bytes.fromhex("78D8A2FF9AA200BD15E0F0068D0080E8D0F54C12E0") + b"MON 1.0\r\n\0" + bytes([0x40])
vectors = bytes.fromhex("1FE000E01FE0")  # NMI E01F, reset E000, IRQ E01F
lines = []
for base, data in [(0xE000, code), (0xFFFA, vectors)]:
    for at in range(0, len(data), 16):
        chunk = data[at:at + 16]
        record = bytes([len(chunk), (base + at) >> 8, (base + at) & 0xFF, 0]) + chunk
        lines.append(":" + record.hex().upper() + "%02X" % (-sum(record) & 0xFF))
lines.append(":00000001FF")
with open("MON8K.HEX", "w", newline="\n") as out:
    out.write("\n".join(lines) + "\n")
