#include "input/source.h"

#include <algorithm>
#include <cstring>

namespace zumarok {

namespace {
// How far back the S-record source asks: a record's first character once
// its header is read, which is 'S', the type digit and five pairs (an S3
// record's count and address), taken with the same room for CR LF pairs as
// Intel HEX's reach.
constexpr std::size_t SRECORD_REACH = 2 + 5 * 2 * 2;
static_assert(SRECORD_REACH <= LineLocator::MAX_REACH);

const RecordFormat INTEL_HEX_FORMAT{"INTEL HEX.", Mode::TEXT, LineLocator::DEFAULT_REACH, read_intel_hex};
const RecordFormat SRECORD_FORMAT{"S-RECORDS.", Mode::TEXT, SRECORD_REACH, read_srecords};
// A binary file has no lines; nothing in it is located.
const RecordFormat BINARY_FORMAT{"BINARY.", Mode::BINARY, LineLocator::DEFAULT_REACH, read_binary};
}  // namespace

const RecordFormat& record_format(InputFormat format) {
    switch (format) {
        case InputFormat::S_RECORDS:
            return SRECORD_FORMAT;
        case InputFormat::BINARY:
            return BINARY_FORMAT;
        case InputFormat::INTEL_HEX:
            break;
    }
    return INTEL_HEX_FORMAT;
}

InputFormat format_named_by(int first) { return first == 'S' ? InputFormat::S_RECORDS : InputFormat::INTEL_HEX; }

void tell_bad_digit(InputStream& in, Diagnostics& diagnostics) {
    const InputStream::BadDigit bad = in.take_bad_digit();
    const Location where = in.locate(in.offset_back(bad.back));
    if (bad.c == '\n' || bad.c == '\r') {
        diagnostics.at(where, "THE LINE ENDS INSIDE THE RECORD");
    } else if (bad.c > ' ' && bad.c < 0x7F) {
        diagnostics.atf(where, "'%c' IS NOT A HEX DIGIT", bad.c);
    } else {
        diagnostics.atf(where, "BYTE %02X IS NOT A HEX DIGIT", static_cast<unsigned>(bad.c));
    }
}

void place_bytes(RecordConsumer& consumer, std::span<unsigned char> image, const Placement& at,
                 const unsigned char* bytes, int count, const RecordPlace& where) {
    const auto size = static_cast<std::int64_t>(image.size());
    const std::int64_t n = count - at.discard;
    if (n <= 0) return;
    bytes += at.discard;
    // The part of the record that lands inside the image.
    const std::int64_t first = std::clamp<std::int64_t>(at.index, 0, size);
    const std::int64_t end = std::clamp<std::int64_t>(at.index + n, first, size);
    if (end <= first) return;
    const unsigned char* from = bytes + (first - at.index);
    if (at.kind == Placement::Kind::STORE) {
        std::memcpy(image.data() + first, from, static_cast<std::size_t>(end - first));
        return;
    }
    for (std::int64_t index = first; index < end; ++index, ++from)
        consumer.place(static_cast<std::size_t>(index), *from, where);
}

}  // namespace zumarok
