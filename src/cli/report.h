// What a run tells about the image it built.
#pragma once

#include <string>

#include "console/console.h"
#include "image/image.h"

namespace zumarok {

// The address report at the end record: the source range and the range of
// indices written.
void print_address_report(const Console& console, const AddressRanges& ranges);

// A picture of the image's `size` bytes on standard output, a character for
// each cell of C bytes ('#' where a record placed a byte, '.' elsewhere), 64
// to a line: C is the smallest power of two from 16 up that fits the image
// in 64 lines.
void print_map(const Console& console, const PlacedBytes& placed, std::size_t size);

// Tells on standard error, once, where records began to replace data that
// earlier records had placed with other values, if any did.
void print_replaced(const Console& console, const std::string& input_name, const ByteTally& replaced);

// Tells on standard error, once, where records began to lose bytes outside
// the image, if any did.
void print_outside(const Console& console, const std::string& input_name, const ByteTally& outside);

}  // namespace zumarok
