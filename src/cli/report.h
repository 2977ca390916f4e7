// What a run tells about the image it built.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "console/console.h"
#include "image/image.h"

namespace zumarok {

// The address report at the end record: the source range and the range of
// indices written.
void print_address_report(const Console& console, const AddressRanges& ranges);

// How the built image is laid out into its files, for the map.
struct MapLayout {
    std::size_t built = 0;      // bytes of the image the records were placed in (before any mirror)
    int copies = 1;             // the built image repeated this many times (mirroring), one after another
    int swap = 1;               // byte order of every `swap` bytes reversed, before the split
    std::size_t bank_size = 0;  // bytes of the whole (mirrored) image in each bank; 0: one bank of everything
    int lanes = 1;
    int lane_width = 1;
    // The files, bank by bank, lane by lane within a bank (size banks*lanes);
    // empty or one name: no per-file lines.
    std::vector<std::string> names;
};

// The map on standard output. First a picture of the built image, a
// character for each cell of C bytes ('#' where a record placed a byte, '.'
// elsewhere), 64 to a line: C is the smallest power of two from 16 up that
// fits the image in 64 lines, and a run of more than two lines without data
// shows as one line "...". Then the line "DATA AT" with the placed ranges'
// first and last offsets in hex ("0-3FF, 1000", at most 16, then "AND N
// MORE"), or "DATA AT NO OFFSET". Where the image goes to more than one
// file, a line like it for each file follows, the file's own offsets of
// those bytes after it is mirrored, swapped and split; they are left out
// when the memory for them cannot be had.
void print_map(const Console& console, const PlacedBytes& placed, const MapLayout& layout);

// Tells on standard error, once, where records began to replace data that
// earlier records had placed with other values, if any did.
void print_replaced(const Console& console, const std::string& input_name, const ByteTally& replaced);

// Tells on standard error, once, where records began to lose bytes outside
// the image, if any did.
void print_outside(const Console& console, const std::string& input_name, const ByteTally& outside);

}  // namespace zumarok
