// How an image is laid out in its files: the byte order of its groups, and
// the byte lanes of a bus that reads several ROMs side by side.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "base/paths.h"

namespace zumarok {

// Reverses the byte order of every `width`-byte group of `bytes`, whose size
// is a multiple of it: offsets 0-1, 2-3 ... for a width of 2.
void swap_groups(std::span<unsigned char> bytes, int width);

// Bytes of lane `lane` of `lanes` lanes of `width` bytes: the image byte at
// offset o goes to lane (o / width) mod lanes, at offset
// (o / (lanes * width)) * width + o mod width of that lane. Fills `out`
// with the lane's bytes from its offset `first` on; the image's size is a
// multiple of lanes * width.
void take_lane(std::span<const unsigned char> image, int lanes, int width, int lane, std::size_t first,
               std::span<unsigned char> out);

// The name of lane `lane`'s file: `name` with ".lane" before the last
// extension of its file name, or at its end where it has none: PROG.bin
// gives PROG.0.bin, rom gives rom.0.
std::string make_lane_name(const std::string& name, int lane, PathStyle style = NATIVE_PATHS);

// The name of bank `bank`'s file: `name` with ".bB" before the last
// extension of its file name, or at its end: PROG.bin gives PROG.b0.bin.
// With a lane as well (0 and up), ".bB.L": PROG.b0.1.bin, rom.b0.1.
std::string make_bank_name(const std::string& name, int bank, int lane = -1, PathStyle style = NATIVE_PATHS);

// The line that says which image offsets lane `lane` holds, its first three
// groups in hex: "\nLANE 0 OF 2: IMAGE OFFSETS 0, 2, 4 ...".
std::string lane_line(int lanes, int width, int lane);

// The same for the file of lane `lane` of bank `bank`, whose first byte is
// the image's at `base`: "\nBANK 1 OF 2, LANE 0 OF 2: IMAGE OFFSETS 8000,
// 8002, 8004 ...", or without lanes "\nBANK 1 OF 2: IMAGE OFFSETS 8000,
// 8001, 8002 ...".
std::string file_line(int banks, int bank, unsigned long long base, int lanes, int width, int lane);

}  // namespace zumarok
