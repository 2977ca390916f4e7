#include <cstddef>
#include <cstdint>

#include "hexin/hexin.h"

namespace zumarok {

namespace {

constexpr int TYPE_DATA = 0;
constexpr int TYPE_END = 1;
constexpr int TYPE_SEGMENT = 2;

const char* const HEADER_FIELDS[] = {"COUNT", "ADDR MSB", "ADDR LSB", "TYPE"};
const char* const SEGMENT_FIELDS[] = {"EXTENDED ADDR MSB", "EXTENDED ADDR LSB"};

// Reads `n` pairs into `values`; at the end of the input prints the error
// of the field that was being read.
template <std::size_t N>
bool read_fields(InputStream& in, const Console& console, const char* const (&fields)[N], int (&values)[N]) {
    const int got = in.read_hex_bytes(values, static_cast<int>(N));
    if (got == static_cast<int>(N)) return true;
    console.print("\nSOURCE FILE ERROR '%s'", fields[got]);
    return false;
}

bool read_header(InputStream& in, const Console& console, RecordHeader& header) {
    int fields[4];
    if (!read_fields(in, console, HEADER_FIELDS, fields)) return false;
    header.count = fields[0];
    header.address =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(fields[1]) * 256u + static_cast<std::uint32_t>(fields[2]));
    header.type = fields[3];
    return true;
}

}  // namespace

WalkResult walk(InputStream& in, const Console& console, RecordConsumer& consumer) {
    std::uint32_t extended_base = 0;
    int last = 0;
    for (;;) {
        // Find the record mark. Blanks and control characters pass silently;
        // anything else is a stray character, and the end of the input counts
        // as one too.
        int strays = 0;
        while (last != RECORD_MARK) {
            last = in.read_char();
            if (last > ' ' && last != RECORD_MARK) {
                console.print("\nDATA LOSS");
                if (++strays > MAX_STRAY_CHARS) {
                    console.print("\nSOURCE FILE ERROR OR NOT INTEL HEX FILE.");
                    return WalkResult::WALK_FAILED;
                }
            }
            if (last == END_OF_INPUT) {
                console.print("\nSOURCE FILE ERROR ':'");
                return WalkResult::WALK_FAILED;
            }
        }
        last = 0;
        in.record_sum = 0;

        RecordHeader header;
        if (!read_header(in, console, header)) return WalkResult::WALK_FAILED;
        if (header.type < TYPE_DATA || header.type > TYPE_SEGMENT) {
            console.error("\nABORTING! 'FILE TYPE' ERROR. NOT A INTEL HEX FILE");
            console.print("\nTYPE=%d", header.type);
            return WalkResult::WALK_FAILED;
        }

        if (header.type == TYPE_SEGMENT) {
            // The segment record is taken to carry exactly two data bytes; its
            // count and address are ignored and its checksum is not verified.
            int segment[2];
            if (!read_fields(in, console, SEGMENT_FIELDS, segment)) return WalkResult::WALK_FAILED;
            extended_base =
                (static_cast<std::uint32_t>(segment[0]) * 256u + static_cast<std::uint32_t>(segment[1])) * 16u;
            // An end of input here is met by the next mark search.
            (void)in.read_hex_byte();
            continue;
        }

        header.address = static_cast<std::int32_t>(static_cast<std::uint32_t>(header.address) + extended_base);
        if (header.type == TYPE_END) {
            // Whatever follows the end record is read and ignored.
            in.drain();
            consumer.end_record();
            return WalkResult::REACHED_END;
        }

        switch (consumer.data_record(header.count, header.address)) {
            case RecordOutcome::CONSUMED:
                break;
            case RecordOutcome::SKIP_TO_MARK:
                if (!in.skip_past_mark()) {
                    console.print("\nSOURCE FILE ERROR ':'");
                    return WalkResult::WALK_FAILED;
                }
                last = RECORD_MARK;
                break;
            case RecordOutcome::RECORD_FAILED:
                return WalkResult::WALK_FAILED;
        }
    }
}

}  // namespace zumarok
