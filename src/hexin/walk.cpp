#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <span>

#include "hexin/hexin.h"

namespace zumarok {

namespace {

constexpr int TYPE_DATA = 0;
constexpr int TYPE_END = 1;
constexpr int TYPE_SEGMENT = 2;
constexpr int TYPE_START_SEGMENT = 3;
constexpr int TYPE_LINEAR = 4;
constexpr int TYPE_START_LINEAR = 5;

// A field of a record header: the name its framing message gives it, and
// what the location line calls it.
struct Field {
    const char* name;
    const char* described;
};

const Field HEADER_FIELDS[] = {
    {"COUNT", "BYTE COUNT"}, {"ADDR MSB", "ADDRESS"}, {"ADDR LSB", "ADDRESS"}, {"TYPE", "TYPE"}};
const Field SEGMENT_FIELDS[] = {{"EXTENDED ADDR MSB", "SEGMENT ADDRESS"}, {"EXTENDED ADDR LSB", "SEGMENT ADDRESS"}};
const Field LINEAR_FIELDS[] = {{"EXTENDED ADDR MSB", "LINEAR ADDRESS"}, {"EXTENDED ADDR LSB", "LINEAR ADDRESS"}};

// Reads `n` pairs into `values`; at the end of the input prints the error
// of the field that was being read, and where the file ended.
template <std::size_t N>
bool read_fields(InputStream& in, const Console& console, const Field (&fields)[N], int (&values)[N]) {
    const int got = in.read_hex_bytes(values, static_cast<int>(N));
    if (got == static_cast<int>(N)) return true;
    console.print("\nSOURCE FILE ERROR '%s'", fields[got].name);
    report_location(console, in.name(), in.end_location(), "FILE ENDS IN THE RECORD'S %s", fields[got].described);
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

// The stray characters met on one line of the file, told as one location
// once the line is done.
struct StrayLine {
    std::uint64_t count = 0;
    Location first;
};

void report_strays(const Console& console, const InputStream& in, StrayLine& strays) {
    if (strays.count == 0) return;
    report_location(console, in.name(), strays.first, "%" PRIu64 " STRAY CHARACTER%s OUTSIDE A RECORD", strays.count,
                    strays.count == 1 ? "" : "S");
    strays.count = 0;
}

void report_no_end(const Console& console, InputStream& in) {
    console.print("\nSOURCE FILE ERROR ':'");
    report_location(console, in.name(), in.end_location(), "FILE ENDS WITHOUT AN END RECORD");
}

void report_data_ended(const Console& console, InputStream& in) {
    console.print("\nSOURCE FILE ERROR 'DATA'");
    report_location(console, in.name(), in.end_location(), "FILE ENDS IN THE RECORD'S DATA");
}

// Reports a wrong checksum pair `checksum` of a record whose bytes need
// `expected`, where the consumer wants it reported.
ZUMAROK_NOINLINE void checksum_error(InputStream& in, const Console& console, RecordConsumer& consumer, int checksum,
                                     int expected) {
    if (!consumer.checksum_failed()) return;
    console.print("\nBAD DATA! CHECKSUM ERROR!");
    if (checksum == END_OF_INPUT) {
        report_location(console, in.name(), in.end_location(), "FILE ENDS IN THE RECORD'S CHECKSUM, ITS BYTES NEED %02X",
                        expected);
        return;
    }
    const Location where = in.locate(in.offset_back(2));
    if (checksum >= 0 && checksum <= 0xFF) {
        report_location(console, in.name(), where, "RECORD CHECKSUM IS %02X, ITS BYTES NEED %02X", checksum, expected);
    } else {
        report_location(console, in.name(), where, "RECORD CHECKSUM IS NOT A HEX PAIR, ITS BYTES NEED %02X", expected);
    }
}

// Reads a record's checksum pair, which ends every record but the end
// record, and hands a wrong one to the consumer. An end of input here never
// matches, and is met again by the next mark search.
inline void check_checksum(InputStream& in, const Console& console, RecordConsumer& consumer) {
    const int expected = in.needed_checksum();
    const int checksum = in.read_hex_byte();
    if (checksum != expected) checksum_error(in, console, consumer, checksum, expected);
}

// Reads the data of a record that `at` places, as it says: first the pairs
// to discard, then the rest stored in `image` or handed one by one to the
// consumer. Bytes outside the image are read and dropped. False when the
// input ends among the pairs that are kept.
ZUMAROK_NOINLINE bool read_data(InputStream& in, RecordConsumer& consumer, std::span<unsigned char> image,
                                const Placement& at, int count) {
    // The pairs below the start still count in the checksum. An end of
    // input among them is met again by the reads that follow.
    for (int k = at.discard; k > 0; --k) (void)in.read_hex_byte();
    const int n = count - at.discard;
    const auto size = static_cast<std::int64_t>(image.size());
    if (at.kind == Placement::Kind::EACH) {
        const PairPlace where(in);
        for (int k = 0; k < n; ++k) {
            const int value = in.read_hex_byte();
            if (value == END_OF_INPUT) return false;
            const std::int64_t index = at.index + k;
            if (index >= 0 && index < size)
                consumer.place(static_cast<std::size_t>(index), static_cast<unsigned char>(value), where);
        }
        return true;
    }
    std::int16_t values[256];
    std::int64_t index = at.index;
    for (int left = n; left > 0;) {
        const int wanted = left < 256 ? left : 256;
        const int got = in.read_hex_bytes(values, wanted);
        for (int i = 0; i < got; ++i, ++index)
            if (index >= 0 && index < size) image[static_cast<std::size_t>(index)] = static_cast<unsigned char>(values[i]);
        if (got < wanted) return false;
        left -= got;
    }
    return true;
}

}  // namespace

WalkResult walk(InputStream& in, const Console& console, RecordConsumer& consumer, const Conversion& conversion) {
    const bool i32hex = conversion.i32hex;
    const std::span<unsigned char> image = consumer.image();
    std::uint32_t extended_base = 0;
    const int last_type = i32hex ? TYPE_START_LINEAR : TYPE_SEGMENT;
    int last = 0;
    for (;;) {
        // Find the record mark. Blanks and control characters pass silently;
        // anything else is a stray character, and the end of the input counts
        // as one too.
        int strays = 0;
        StrayLine line;
        while (last != RECORD_MARK) {
            last = in.read_char();
            if (last <= ' ' || last == RECORD_MARK) continue;
            Location here;
            if (last == END_OF_INPUT) {
                report_strays(console, in, line);
                here = in.end_location();
            } else {
                here = in.locate(in.offset_back(1));
                if (here.line != line.first.line) report_strays(console, in, line);
                if (line.count++ == 0) line.first = here;
            }
            console.print("\nDATA LOSS");
            if (++strays > MAX_STRAY_CHARS) {
                report_strays(console, in, line);
                console.print("\nSOURCE FILE ERROR OR NOT INTEL HEX FILE.");
                report_location(console, in.name(), here, "MORE THAN %d STRAY CHARACTERS BEFORE A RECORD MARK",
                                MAX_STRAY_CHARS);
                return WalkResult::WALK_FAILED;
            }
            if (last == END_OF_INPUT) {
                report_no_end(console, in);
                return WalkResult::WALK_FAILED;
            }
        }
        report_strays(console, in, line);
        last = 0;
        in.record_sum = 0;

        RecordHeader header;
        if (!read_header(in, console, header)) return WalkResult::WALK_FAILED;
        if (header.type < TYPE_DATA || header.type > last_type) {
            // "NOT A INTEL" as the program has always printed it: scripts
            // match this line.
            console.error("\nABORTING! 'FILE TYPE' ERROR. NOT A INTEL HEX FILE");
            console.print("\nTYPE=%d", header.type);
            const Location where = in.locate(in.offset_back(2));
            if (i32hex && header.type >= 0 && header.type <= 0xFF) {
                report_location(console, in.name(), where, "RECORD TYPE %02X IS NOT ONE OF 00 TO 05", header.type);
            } else if (header.type > TYPE_SEGMENT && header.type <= TYPE_START_LINEAR) {
                report_location(console, in.name(), where, "RECORD TYPE %02X IS NOT ONE OF 00, 01 AND 02; --i32hex ACCEPTS IT",
                                header.type);
            } else if (header.type >= 0 && header.type <= 0xFF) {
                report_location(console, in.name(), where, "RECORD TYPE %02X IS NOT ONE OF 00, 01 AND 02", header.type);
            } else {
                report_location(console, in.name(), where, "RECORD TYPE IS NOT A HEX PAIR");
            }
            return WalkResult::WALK_FAILED;
        }

        if (header.type == TYPE_SEGMENT || header.type == TYPE_LINEAR) {
            // The segment and linear address records are taken to carry
            // exactly two data bytes; their count and address are ignored,
            // and the pair after the two is the checksum. A damaged one would
            // move every later byte. The later base replaces the earlier.
            int base[2];
            if (!read_fields(in, console, header.type == TYPE_SEGMENT ? SEGMENT_FIELDS : LINEAR_FIELDS, base))
                return WalkResult::WALK_FAILED;
            const std::uint32_t value =
                static_cast<std::uint32_t>(base[0]) * 256u + static_cast<std::uint32_t>(base[1]);
            extended_base = header.type == TYPE_SEGMENT ? value * 16u : value << 16;
            check_checksum(in, console, consumer);
            continue;
        }
        if (header.type == TYPE_START_SEGMENT || header.type == TYPE_START_LINEAR) {
            // A start address: read as a data record is, but an image has no
            // entry point, so it places nothing.
            for (int k = 0; k < header.count; ++k) {
                if (in.read_hex_byte() == END_OF_INPUT) {
                    report_data_ended(console, in);
                    return WalkResult::WALK_FAILED;
                }
            }
            check_checksum(in, console, consumer);
            continue;
        }

        const std::uint32_t address = static_cast<std::uint32_t>(header.address) + extended_base;
        if (header.type == TYPE_END) {
            // Whatever follows the end record is read and ignored.
            in.drain();
            consumer.end_record();
            return WalkResult::REACHED_END;
        }

        const Placement at = consumer.data_record(header.count, address);
        if (at.kind == Placement::Kind::SKIP) {
            if (!in.skip_past_mark()) {
                report_no_end(console, in);
                return WalkResult::WALK_FAILED;
            }
            last = RECORD_MARK;
            continue;
        }
        const int count = header.count;
        const bool read =
            at.kind == Placement::Kind::STORE && at.discard == 0 && at.index >= 0 && at.index + count <= std::ssize(image)
                // The usual record, wholly inside the image: straight into it.
                ? count <= 0 || in.read_hex_bytes(image.data() + at.index, count) == count
                : read_data(in, consumer, image, at, count);
        if (!read) {
            report_data_ended(console, in);
            return WalkResult::WALK_FAILED;
        }
        check_checksum(in, console, consumer);
    }
}

}  // namespace zumarok
