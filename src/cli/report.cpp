#include "cli/report.h"

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <string>

namespace zumarok {

void print_address_report(const Console& console, const AddressRanges& ranges) {
    console.print(" NOW WRITING!");
    console.print("\nALL NUMERIC DATA IN HEXADECIMAL.");
    console.print("\nADDRESS RANGE OF SOURCE FILE WAS %llx TO %llx.", shown(ranges.source.low),
                  shown(ranges.source.high));
    const std::int64_t written_low = ranges.written_low_set ? ranges.written_low : 0;
    console.print("\nDATA/PROGRAM WRITTEN INTO BUFFER/DEVICE FROM %llX TO %llX.", shown(written_low),
                  shown(ranges.written_high));
}

void print_map(const Console& console, const PlacedBytes& placed, std::size_t size) {
    constexpr std::size_t WIDTH = 64;
    std::size_t cell = 16;
    while ((size + WIDTH * cell - 1) / (WIDTH * cell) > 64) cell *= 2;
    std::string cells((size + cell - 1) / cell, '.');
    placed.for_each_range([&](std::size_t first, std::size_t end) {
        std::fill(cells.begin() + static_cast<std::ptrdiff_t>(first / cell),
                  cells.begin() + static_cast<std::ptrdiff_t>((end - 1) / cell + 1), '#');
    });
    console.print("\nIMAGE MAP, ONE CHARACTER FOR %llu BYTES: # DATA, . NONE", static_cast<unsigned long long>(cell));
    for (std::size_t at = 0; at < cells.size(); at += WIDTH)
        console.print("\n%06llX %s", static_cast<unsigned long long>(at * cell), cells.substr(at, WIDTH).c_str());
}

namespace {

// "N BYTES OF M RECORDS <verb> <what>, FROM ADDRESS A" at the first byte's
// place, the verb agreeing with the bytes: `verbs` is the singular and the
// plural.
void print_tally(const Console& console, const std::string& input_name, const ByteTally& tally,
                 const char* const (&verbs)[2], const char* what) {
    if (tally.bytes == 0) return;
    const bool one = tally.bytes == 1;
    report_location(console, input_name, tally.first,
                    "%" PRIu64 " BYTE%s OF %" PRIu64 " RECORD%s %s %s, FROM ADDRESS %llX", tally.bytes, one ? "" : "S",
                    tally.records, tally.records == 1 ? "" : "S", verbs[one ? 0 : 1], what,
                    shown(tally.first_address));
}

const char* const REPLACE[2] = {"REPLACES", "REPLACE"};
const char* const LIE[2] = {"LIES", "LIE"};

}  // namespace

void print_replaced(const Console& console, const std::string& input_name, const ByteTally& replaced) {
    print_tally(console, input_name, replaced, REPLACE, "EARLIER DATA");
}

void print_outside(const Console& console, const std::string& input_name, const ByteTally& outside) {
    print_tally(console, input_name, outside, LIE, "OUTSIDE THE IMAGE");
}

}  // namespace zumarok
