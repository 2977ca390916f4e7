// What a run tells about the image it built.
#pragma once

#include <string>

#include "console/console.h"
#include "image/image.h"

namespace zumarok {

// The address report at the end record: the source range and the range of
// indices written.
void print_address_report(const Console& console, const AddressRanges& ranges);

// Tells on standard error, once, where records began to replace data that
// earlier records had placed with other values, if any did.
void print_replaced(const Console& console, const std::string& input_name, const ByteTally& replaced);

// Tells on standard error, once, where records began to lose bytes outside
// the image, if any did.
void print_outside(const Console& console, const std::string& input_name, const ByteTally& outside);

}  // namespace zumarok
