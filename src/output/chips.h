// The EPROM and flash parts that an image can be made for.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zumarok {

struct Chip {
    // As the report and --help print it.
    const char* name;
    // Bytes.
    std::int64_t size;
    // Data bytes: 1 for an 8-bit part, 2 for a 16-bit one.
    int width;
};

// The part that `name` names, or null: without regard to case, with or
// without the C after 27 (27C256 is 27256), and by the usual JEDEC aliases
// (27C1001 is 27C010, 27C801 is 27C080).
const Chip* find_chip(const std::string& name);

// Every part, in the table's order.
std::span<const Chip> all_chips();

}  // namespace zumarok
