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
void print_replaced(const Console& console, const std::string& input_name, const ReplacedData& replaced);

}  // namespace zumarok
