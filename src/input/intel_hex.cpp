#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "input/source.h"

namespace zumarok {

namespace {

constexpr int RECORD_MARK = ':';
constexpr int MAX_STRAY_CHARS = 25;

struct RecordHeader {
    int count = 0;
    std::int32_t address = 0;
    int type = 0;
};

constexpr int TYPE_DATA = 0;
constexpr int TYPE_END = 1;
constexpr int TYPE_SEGMENT = 2;
constexpr int TYPE_START_SEGMENT = 3;
constexpr int TYPE_LINEAR = 4;
constexpr int TYPE_START_LINEAR = 5;

// The base that a segment or linear address record's two bytes, `value`,
// give every later data record's address.
std::uint32_t extended_base_of(unsigned type, std::uint32_t value) {
    return type == TYPE_SEGMENT ? value * 16u : value << 16;
}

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

// The stray characters met on one line of the file, told as one location
// once the line is done.
struct StrayLine {
    std::uint64_t count = 0;
    Location first;
};

// One walk over one stream: the reader of every record, which tells every
// fault where it is and hands the data records to the consumer.
class Walker {
public:
    Walker(InputStream& in, Diagnostics& diagnostics, RecordConsumer& consumer, const Conversion& conversion)
        : in_(in),
          diag_(diagnostics),
          consumer_(consumer),
          image_(consumer.image()),
          reads_(consumer.reads_data()),
          last_type_(conversion.i32hex ? TYPE_START_LINEAR : TYPE_SEGMENT) {}

    WalkResult run();

private:
    void skim(std::uint32_t& extended_base);
    bool take_whole_records(std::uint32_t& extended_base);
    // Whether `type` is an address record that the walk accepts: a segment
    // record, or a linear one with --i32hex.
    bool takes_address_type(unsigned type) const {
        return type == TYPE_SEGMENT || (type == TYPE_LINEAR && last_type_ >= TYPE_LINEAR);
    }
    bool finish_data(const Placement& at, int count);
    bool find_mark();
    bool read_header(RecordHeader& header);
    void refuse_type(const RecordHeader& header);
    bool read_data(const Placement& at, int count);
    ZUMAROK_NOINLINE bool read_data_slowly(const Placement& at, int count);
    void check_checksum();
    ZUMAROK_NOINLINE void checksum_error(int checksum, int expected);

    // Reads `n` pairs into `values`, telling a character that is not a hex
    // digit where it is read. Returns how many were read before the end of
    // the input.
    template <class T>
    int read_pairs(T* values, int n) {
        int done = in_.read_hex_bytes(values, n);
        while (in_.bad_digit_pending()) {
            bad_digit();
            if (done < n) done += in_.read_hex_bytes(values + done, n - done);
        }
        return done;
    }
    // One pair, as read_pairs reads it.
    int read_pair() {
        const int value = in_.read_hex_byte();
        if (in_.bad_digit_pending()) bad_digit();
        return value;
    }
    // Reads the pairs of `fields`; at the end of the input prints the error
    // of the field that was being read, and where the file ended.
    template <std::size_t N>
    bool read_fields(const Field (&fields)[N], int (&values)[N]) {
        const int got = read_pairs(values, static_cast<int>(N));
        if (got == static_cast<int>(N)) return true;
        diag_.reportf("\nSOURCE FILE ERROR '%s'", fields[got].name);
        diag_.atf(in_.end_location(), "FILE ENDS IN THE RECORD'S %s", fields[got].described);
        return false;
    }

    ZUMAROK_NOINLINE void bad_digit();
    void report_strays(StrayLine& strays);
    void report_no_end();
    void report_data_ended();

    InputStream& in_;
    Diagnostics& diag_;
    RecordConsumer& consumer_;
    const std::span<unsigned char> image_;
    const bool reads_;
    const int last_type_;
    // The last character the mark search saw.
    int last_ = 0;
    // Where the record being read begins.
    std::uint64_t mark_ = 0;
};

WalkResult Walker::run() {
    std::uint32_t extended_base = 0;
    for (;;) {
        if (reads_) {
            if (!take_whole_records(extended_base)) return WalkResult::WALK_FAILED;
        } else if (last_ == RECORD_MARK) {
            skim(extended_base);
        }
        if (!find_mark()) return WalkResult::WALK_FAILED;
        last_ = 0;
        mark_ = in_.offset() - 1;
        in_.record_sum = 0;
        // The digits of every pair the record's reader reads, but the first
        // that is not one is told once.
        in_.watch_digits(reads_);

        RecordHeader header;
        if (!read_header(header)) return WalkResult::WALK_FAILED;
        if (header.type < TYPE_DATA || header.type > last_type_) {
            refuse_type(header);
            return WalkResult::WALK_FAILED;
        }

        if (header.type == TYPE_SEGMENT || header.type == TYPE_LINEAR) {
            // The segment and linear address records are taken to carry
            // exactly two data bytes; their count and address are ignored,
            // and the pair after the two is the checksum. A damaged one would
            // move every later byte. The later base replaces the earlier.
            int base[2];
            if (!read_fields(header.type == TYPE_SEGMENT ? SEGMENT_FIELDS : LINEAR_FIELDS, base))
                return WalkResult::WALK_FAILED;
            const std::uint32_t value =
                static_cast<std::uint32_t>(base[0]) * 256u + static_cast<std::uint32_t>(base[1]);
            extended_base = extended_base_of(static_cast<unsigned>(header.type), value);
            if (reads_) {
                check_checksum();
            } else {
                (void)in_.read_hex_byte();
            }
            continue;
        }

        const RecordPlace where(in_, mark_);
        if (header.type == TYPE_START_SEGMENT || header.type == TYPE_START_LINEAR) {
            // A start address: an image has no entry point, so it places
            // nothing. Read and checked as a data record is, or skipped as
            // one is where data is not read.
            if (!reads_) {
                if (!in_.skip_past(RECORD_MARK)) {
                    report_no_end();
                    return WalkResult::WALK_FAILED;
                }
                last_ = RECORD_MARK;
                continue;
            }
            for (int k = 0; k < header.count; ++k) {
                if (read_pair() == END_OF_INPUT) {
                    report_data_ended();
                    return WalkResult::WALK_FAILED;
                }
            }
            check_checksum();
            continue;
        }

        const std::uint32_t address = static_cast<std::uint32_t>(header.address) + extended_base;
        if (header.type == TYPE_END) {
            // Whatever follows the end record is read and ignored.
            in_.drain();
            return WalkResult::REACHED_END;
        }

        const Placement at = consumer_.data_record(header.count, address, where);
        if (!finish_data(at, header.count)) return WalkResult::WALK_FAILED;
    }
}

// Reads the rest of a data record that `at` places, its header just read:
// its data and checksum, or where they are not read, up to the next mark.
// False where the reading ends.
bool Walker::finish_data(const Placement& at, int count) {
    if (!reads_ || at.kind == Placement::Kind::SKIP) {
        if (!in_.skip_past(RECORD_MARK)) {
            report_no_end();
            return false;
        }
        last_ = RECORD_MARK;
        return true;
    }
    if (!read_data(at, count)) {
        report_data_ended();
        return false;
    }
    check_checksum();
    return true;
}

// Where no data is read: takes the records that the buffer holds from
// their header to the next record's mark, the mark before them just read,
// as the loop of run() would: data records to the consumer, segment and
// linear address records into `extended_base`. Stops at the first other
// record (any other type, a header that is not all hex digits, one that the
// buffer ends in), just after its mark, or after an address record whose
// next mark the buffer does not hold, for the loop to go on from.
void Walker::skim(std::uint32_t& extended_base) {
    const std::span<const unsigned char> text = in_.in_buffer();
    const unsigned char* p = text.data();
    const unsigned char* const end = p + text.size();
    while (end - p > 8) {
        const unsigned count = detail::hex_pair(p);
        const unsigned high = detail::hex_pair(p + 2);
        const unsigned low = detail::hex_pair(p + 4);
        if ((count | high | low) > 0xFF) break;
        if (p[6] == '0' && p[7] == '0') {
            const auto* next = static_cast<const unsigned char*>(
                std::memchr(p + 8, RECORD_MARK, static_cast<std::size_t>(end - (p + 8))));
            if (next == nullptr) break;
            (void)consumer_.data_record(static_cast<int>(count), (high << 8 | low) + extended_base,
                                        RecordPlace(in_, in_.offset_of(p) - 1));
            p = next + 1;
            continue;
        }
        // An address record: its two bytes and its checksum, then only
        // blanks and line ends before the next mark, which the mark search
        // passes over without a word.
        const unsigned type = detail::hex_pair(p + 6);
        if (!takes_address_type(type) || end - p < 14) break;
        const unsigned msb = detail::hex_pair(p + 8);
        const unsigned lsb = detail::hex_pair(p + 10);
        if ((msb | lsb | detail::hex_pair(p + 12)) > 0xFF) break;
        const std::uint32_t value = msb << 8 | lsb;
        extended_base = extended_base_of(type, value);
        p += 14;
        while (p != end && *p <= ' ') ++p;
        if (p == end || *p != RECORD_MARK) {
            last_ = 0;
            break;
        }
        ++p;
    }
    in_.skip_to(p);
}

// Where data is read: reads the records that the buffer holds whole, in
// place, as the loop of run() would, from the next mark on, passing over
// the blanks and line ends before it: data records that the consumer
// stores wholly inside the image, and segment and linear address records,
// each of hex digits only and with the right checksum. Any other record
// stops it: one that the consumer has been given is then read on from its
// data by finish_data, which tells what is wrong with it; any other is
// left where the loop of run() goes on, before the blanks in front of its
// mark, or after its mark where that was read. False where that record
// ends the reading.
bool Walker::take_whole_records(std::uint32_t& extended_base) {
    const std::span<const unsigned char> text = in_.in_buffer();
    const unsigned char* p = text.data();
    const unsigned char* const end = p + text.size();
    const auto size = std::ssize(image_);
    for (;;) {
        // The header: the mark's search ends on it, or it follows the mark.
        const unsigned char* h = p;
        if (last_ != RECORD_MARK) {
            while (h != end && *h <= ' ') ++h;
            if (h == end || *h != RECORD_MARK) break;
            ++h;
        }
        // The header and a checksum.
        if (end - h < 10) break;
        const unsigned count = detail::hex_pair(h);
        const unsigned high = detail::hex_pair(h + 2);
        const unsigned low = detail::hex_pair(h + 4);
        const unsigned type = detail::hex_pair(h + 6);
        if ((count | high | low | type) > 0xFF) break;
        const unsigned header_sum = count + high + low + type;
        const unsigned char* const data = h + 8;
        if (type != TYPE_DATA) {
            // An address record: its two bytes and its checksum.
            if (!takes_address_type(type) || end - data < 6) break;
            const unsigned msb = detail::hex_pair(data);
            const unsigned lsb = detail::hex_pair(data + 2);
            const unsigned checksum = detail::hex_pair(data + 4);
            if ((msb | lsb | checksum) > 0xFF || ((header_sum + msb + lsb + checksum) & 0xFF) != 0) break;
            const std::uint32_t value = msb << 8 | lsb;
            extended_base = extended_base_of(type, value);
            last_ = 0;
            p = data + 6;
            continue;
        }
        const int n = static_cast<int>(count);
        if (end - data < 2 * n + 2) break;
        last_ = 0;
        mark_ = in_.offset_of(h) - 1;
        const RecordPlace where(in_, mark_);
        const Placement at = consumer_.data_record(n, (high << 8 | low) + extended_base, where);
        const unsigned char* const checksum = data + 2 * n;
        unsigned sum = header_sum;
        // A pair that is not two hex digits is above 0xFF, and so never the
        // checksum.
        const bool taken = at.kind == Placement::Kind::STORE && at.discard == 0 && at.index >= 0 &&
                           at.index + n <= size && detail::hex_pairs(data, image_.data() + at.index, n, sum) == n &&
                           detail::hex_pair(checksum) == ((0u - sum) & 0xFF);
        if (!taken) {
            in_.skip_to(data);
            in_.record_sum = static_cast<std::uint16_t>(header_sum);
            in_.watch_digits(true);
            return finish_data(at, n);
        }
        p = checksum + 2;
    }
    in_.skip_to(p);
    return true;
}

// Finds the next record mark, unless the last record's skip ended on one.
// Blanks and control characters pass silently; anything else is a stray
// character, and the end of the input counts as one too.
bool Walker::find_mark() {
    int strays = 0;
    StrayLine line;
    while (last_ != RECORD_MARK) {
        last_ = in_.read_char();
        if (last_ <= ' ' || last_ == RECORD_MARK) continue;
        Location here;
        if (last_ == END_OF_INPUT) {
            report_strays(line);
            here = in_.end_location();
        } else {
            here = in_.locate(in_.offset_back(1));
            if (here.line != line.first.line) report_strays(line);
            if (line.count++ == 0) line.first = here;
        }
        diag_.reportf("\nDATA LOSS");
        if (++strays > MAX_STRAY_CHARS) {
            report_strays(line);
            diag_.reportf("\nSOURCE FILE ERROR OR NOT INTEL HEX FILE.");
            diag_.atf(here, "MORE THAN %d STRAY CHARACTERS BEFORE A RECORD MARK", MAX_STRAY_CHARS);
            return false;
        }
        if (last_ == END_OF_INPUT) {
            report_no_end();
            return false;
        }
    }
    report_strays(line);
    return true;
}

bool Walker::read_header(RecordHeader& header) {
    int fields[4];
    int got = in_.read_hex_bytes(fields, 4);
    if (in_.bad_digit_pending()) {
        // A type that is not a hex pair and is refused is told as a refused
        // type only; a fault before it is told before the type is read.
        if (got < 4) {
            bad_digit();
            got += read_pairs(fields + got, 4 - got);
        } else if (fields[3] >= TYPE_DATA && fields[3] <= last_type_) {
            bad_digit();
        }
    }
    if (got < 4) {
        diag_.reportf("\nSOURCE FILE ERROR '%s'", HEADER_FIELDS[got].name);
        diag_.atf(in_.end_location(), "FILE ENDS IN THE RECORD'S %s", HEADER_FIELDS[got].described);
        return false;
    }
    header.count = fields[0];
    header.address =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(fields[1]) * 256u + static_cast<std::uint32_t>(fields[2]));
    header.type = fields[3];
    return true;
}

// Reports a record type the walk does not read; the walk fails.
void Walker::refuse_type(const RecordHeader& header) {
    // "NOT A INTEL" as the program has always printed it: scripts match
    // this line.
    diag_.alertf("\nABORTING! 'FILE TYPE' ERROR. NOT A INTEL HEX FILE");
    diag_.reportf("\nTYPE=%d", header.type);
    const Location where = in_.locate(in_.offset_back(2));
    if (last_type_ == TYPE_START_LINEAR && header.type >= 0 && header.type <= 0xFF) {
        diag_.atf(where, "RECORD TYPE %02X IS NOT ONE OF 00 TO 05", header.type);
    } else if (header.type > TYPE_SEGMENT && header.type <= TYPE_START_LINEAR) {
        diag_.atf(where, "RECORD TYPE %02X IS NOT ONE OF 00, 01 AND 02; --i32hex ACCEPTS IT", header.type);
    } else if (header.type >= 0 && header.type <= 0xFF) {
        diag_.atf(where, "RECORD TYPE %02X IS NOT ONE OF 00, 01 AND 02", header.type);
    } else {
        diag_.atf(where, "RECORD TYPE IS NOT A HEX PAIR");
    }
}

// Reads the data of a record that `at` places. False when the input ends
// among the pairs that are kept.
inline bool Walker::read_data(const Placement& at, int count) {
    if (at.kind == Placement::Kind::STORE && at.discard == 0 && at.index >= 0 &&
        at.index + count <= std::ssize(image_)) {
        // The usual record, wholly inside the image: straight into it.
        return count <= 0 || read_pairs(image_.data() + at.index, count) == count;
    }
    return read_data_slowly(at, count);
}

// The other records: first the pairs to discard, then the rest stored in
// the image or handed one by one to the consumer. Bytes outside the image
// are read and dropped.
bool Walker::read_data_slowly(const Placement& at, int count) {
    // The pairs below the start still count in the checksum. An end of
    // input among them is met again by the reads that follow.
    for (int k = at.discard; k > 0; --k) (void)read_pair();
    const int n = count - at.discard;
    const auto size = std::ssize(image_);
    if (at.kind == Placement::Kind::EACH) {
        const RecordPlace where(in_, mark_);
        for (int k = 0; k < n; ++k) {
            const int value = read_pair();
            if (value == END_OF_INPUT) return false;
            const std::int64_t index = at.index + k;
            if (index >= 0 && index < size)
                consumer_.place(static_cast<std::size_t>(index), static_cast<unsigned char>(value), where);
        }
        return true;
    }
    std::int16_t values[256];
    std::int64_t index = at.index;
    for (int left = n; left > 0;) {
        const int wanted = left < 256 ? left : 256;
        const int got = read_pairs(values, wanted);
        for (int i = 0; i < got; ++i, ++index)
            if (index >= 0 && index < size)
                image_[static_cast<std::size_t>(index)] = static_cast<unsigned char>(values[i]);
        if (got < wanted) return false;
        left -= got;
    }
    return true;
}

// Reads a record's checksum pair, which ends every record but the end
// record, and reports a wrong one. An end of input here never matches, and
// is met again by the next mark search.
inline void Walker::check_checksum() {
    // The checksum makes the low byte of the record's sum 0.
    const int expected = static_cast<std::uint16_t>(0u - in_.record_sum) & 0xFF;
    const int checksum = read_pair();
    if (checksum != expected) checksum_error(checksum, expected);
}

void Walker::checksum_error(int checksum, int expected) {
    diag_.reportf("\nBAD DATA! CHECKSUM ERROR!");
    if (checksum == END_OF_INPUT) {
        diag_.atf(in_.end_location(), "FILE ENDS IN THE RECORD'S CHECKSUM, ITS BYTES NEED %02X", expected);
    } else if (checksum >= 0 && checksum <= 0xFF) {
        diag_.atf(in_.locate(in_.offset_back(2)), "RECORD CHECKSUM IS %02X, ITS BYTES NEED %02X", checksum, expected);
    } else {
        diag_.atf(in_.locate(in_.offset_back(2)), "RECORD CHECKSUM IS NOT A HEX PAIR, ITS BYTES NEED %02X", expected);
    }
    consumer_.record_fault(RecordFault::CHECKSUM);
}

// Tells where the character read as part of a pair that is not a hex digit
// is: a line end there means that the record ends early.
void Walker::bad_digit() {
    tell_bad_digit(in_, diag_);
    consumer_.record_fault(RecordFault::NOT_HEX);
}

void Walker::report_strays(StrayLine& strays) {
    if (strays.count == 0) return;
    diag_.atf(strays.first, "%" PRIu64 " STRAY CHARACTER%s OUTSIDE A RECORD", strays.count,
              strays.count == 1 ? "" : "S");
    strays.count = 0;
}

void Walker::report_no_end() {
    diag_.reportf("\nSOURCE FILE ERROR ':'");
    diag_.atf(in_.end_location(), "FILE ENDS WITHOUT AN END RECORD");
}

void Walker::report_data_ended() {
    diag_.reportf("\nSOURCE FILE ERROR 'DATA'");
    diag_.atf(in_.end_location(), "FILE ENDS IN THE RECORD'S DATA");
}

}  // namespace

// Intel HEX: record types 00, 01 and 02, and with --i32hex also 03, 04 and
// 05. Every fault and where it is goes to the diagnostics.
WalkResult read_intel_hex(InputStream& in, Diagnostics& diagnostics, RecordConsumer& consumer,
                          const Conversion& conversion) {
    return Walker(in, diagnostics, consumer, conversion).run();
}

}  // namespace zumarok
