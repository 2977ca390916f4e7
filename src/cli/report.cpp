#include "cli/report.h"

#include <cinttypes>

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

void print_replaced(const Console& console, const std::string& input_name, const ReplacedData& replaced) {
    if (replaced.bytes == 0) return;
    report_location(console, input_name, replaced.first,
                    "%" PRIu64 " BYTE%s OF %" PRIu64 " RECORD%s REPLACE%s EARLIER DATA, FROM ADDRESS %llX",
                    replaced.bytes, replaced.bytes == 1 ? "" : "S", replaced.records, replaced.records == 1 ? "" : "S",
                    replaced.bytes == 1 ? "S" : "", shown(replaced.first_address));
}

}  // namespace zumarok
