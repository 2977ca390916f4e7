/*
 * Walks an input file with a SpanScanner, which gathers record addresses and stores no data, then
 * turns the span into an image size or returns it as it is.
 */
#include <cinttypes>
#include <cstdint>

#include "image/image.h"

namespace zumarok {

std::int64_t image_size_for(const AddressSpan& span, std::int64_t file_start, std::int32_t device_address) {
    // With no data the span keeps its defaults, so the result is 0 - 0x7D000 + 1 = -511999.
    if (!span.has_data) return span.high - span.low + 1;
    return span.high - file_start + 1 + device_address;
}

RecordOutcome SpanScanner::data_record(int count, std::uint32_t address) {
    span.add(count, address);
    return RecordOutcome::SKIP_TO_MARK;
}

std::int64_t scan_image_size(const Console& console, const char* input_name, std::size_t buffer_size,
                             std::int32_t device_address, bool auto_start, std::int64_t& file_start, bool i32hex) {
    InputStream in(console, buffer_size);
    if (!in.open(input_name, Mode::TEXT)) {
        console.error("CAN'T OPEN INPUT FILE: %s\n", input_name);
        return 0;
    }
    console.print("\nREADING FILE TO DETERMINE SIZE.");
    SpanScanner scanner;
    if (walk(in, console, scanner, i32hex) != WalkResult::REACHED_END) return 0;

    console.print("INTEL HEX.");
    // Comes before the size, which is measured from file_start: a lowest address of 0x9234 sets it
    // to 0x8000, for the caller too.
    if (auto_start) file_start = automatic_start(scanner.span.low);
    const std::int64_t size = image_size_for(scanner.span, file_start, device_address);
    console.print("FILE SIZE=%" PRId64 ", or %sK.", size, format_kilobytes(size).c_str());
    return size;
}

AddressSpan find_address_span(const char* input_name, std::size_t buffer_size, bool i32hex) {
    const Console silent;
    InputStream in(silent, buffer_size);
    SpanScanner scanner;
    // A failed walk still leaves the span of the records read before it stopped; has_data stays
    // false if there were none.
    if (in.open(input_name, Mode::TEXT)) (void)walk(in, silent, scanner, i32hex);
    return scanner.span;
}

}  // namespace zumarok
