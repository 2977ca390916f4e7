// The seam between the input formats and everything after them: a record
// source reads one format and hands what it finds to a consumer, and its
// faults to a diagnostics sink. The builder, the size pre-scan and the start
// pass are consumers; none of them knows the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/conversion.h"
#include "console/diagnostics.h"
#include "input/reader.h"

namespace zumarok {

enum class WalkResult { REACHED_END, WALK_FAILED };

// What a consumer makes of a data record's bytes, from its count and
// address alone.
struct Placement {
    enum class Kind : std::int32_t {
        SKIP,   // the source skips the record's data: nothing is read as pairs or checked
        STORE,  // the source stores the bytes in the image
        EACH,   // the source hands every byte inside the image to `place`
    };
    // Sixteen bytes in all, which come back from a call in two registers.
    Kind kind = Kind::SKIP;
    // STORE and EACH: this many leading bytes are read and not placed (they
    // still count in the checksum); the rest land from `index` on. Those
    // outside the image are read and dropped.
    std::int32_t discard = 0;
    std::int64_t index = 0;
};

// A fault in a record that the source has read whole and reported.
enum class RecordFault {
    CHECKSUM,  // its checksum pair is not what its bytes need
    NOT_HEX,   // a character read as part of a pair is not a hex digit
    COUNT,     // a count of records that is not the number before it
};

// Where the record that the source is reading sits in the file: located
// only when asked, since locating the first time can mean counting the lines
// of the file up to there.
class RecordPlace {
public:
    RecordPlace(InputStream& in, std::uint64_t mark) : in_(in), mark_(mark) {}
    // The record's first character. Asked while its header is the last
    // thing read.
    Location mark() const { return in_.locate(mark_); }
    // The pair just read.
    Location pair() const { return in_.locate(in_.offset_back(2)); }
    // Tells records apart: the pieces of one record (a binary file is one)
    // share it.
    std::uint64_t id() const { return mark_; }

private:
    InputStream& in_;
    std::uint64_t mark_;
};

// What a source hands each data record to. The source reads every record
// itself; a consumer only says where a data record's bytes go, and hears
// what became of them.
class RecordConsumer {
public:
    // Whether the consumer reads records' data: the source then reads every
    // record it is not told to skip, checks its checksum and the digits of
    // every pair, and reports what is wrong. A consumer that only needs
    // addresses has every record's data skipped, and hears of no fault.
    virtual bool reads_data() const = 0;
    // The bytes that STORE and EACH place into; empty for a consumer that
    // places nothing. Asked once, when the source starts.
    virtual std::span<unsigned char> image() = 0;
    // `count` data bytes from `address` on (any segment or linear base
    // already added).
    virtual Placement data_record(int count, std::uint32_t address, const RecordPlace& where) = 0;
    // EACH: the record's byte `value` lands at `index`, inside the image.
    virtual void place(std::size_t index, unsigned char value, const RecordPlace& where) = 0;
    // A fault the source has reported in the record it is reading.
    virtual void record_fault(RecordFault fault) = 0;

protected:
    ~RecordConsumer() = default;
};

// One input format: how its file is read, what the size pre-scan calls it,
// and its source.
struct RecordFormat {
    // "INTEL HEX.", as the pre-scan's line names the format.
    const char* report_name;
    Mode mode;
    // How far back the source asks for places (see LineLocator).
    std::size_t reach;
    // Reads the stream `in`, opened at its start, to its end or to the
    // fault that ends it: each data record to `consumer`, every fault and
    // where it is to `diagnostics`. Neither opens nor closes the stream;
    // the reader closes it at the end of the input.
    WalkResult (*read)(InputStream& in, Diagnostics& diagnostics, RecordConsumer& consumer,
                       const Conversion& conversion);
};

// The format of each kind of input.
const RecordFormat& record_format(InputFormat format);

// The sources, one for each format.
WalkResult read_intel_hex(InputStream& in, Diagnostics& diagnostics, RecordConsumer& consumer,
                          const Conversion& conversion);
WalkResult read_srecords(InputStream& in, Diagnostics& diagnostics, RecordConsumer& consumer,
                         const Conversion& conversion);
WalkResult read_binary(InputStream& in, Diagnostics& diagnostics, RecordConsumer& consumer,
                       const Conversion& conversion);

// Tells where the character that the reader kept as not a hex digit is: a
// line end there means that the record ends early.
void tell_bad_digit(InputStream& in, Diagnostics& diagnostics);

// Puts the `count` bytes at `bytes` of one data record where `at`, the
// consumer's answer to it, says: STORE into `image`, EACH through
// `place`; the leading `at.discard` bytes and those outside the image are
// dropped. For the sources that have a record's bytes at hand.
void place_bytes(RecordConsumer& consumer, std::span<unsigned char> image, const Placement& at,
                 const unsigned char* bytes, int count, const RecordPlace& where);

// Reads `in` as `conversion.format` says, as RecordFormat::read does.
inline WalkResult read_records(InputStream& in, Diagnostics& diagnostics, RecordConsumer& consumer,
                               const Conversion& conversion) {
    return record_format(conversion.format).read(in, diagnostics, consumer, conversion);
}

// The format that a text file's first character that is not a blank or a
// line end names: 'S' for S-records; anything else is read as Intel HEX.
InputFormat format_named_by(int first);

}  // namespace zumarok
