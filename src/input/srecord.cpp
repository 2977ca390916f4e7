// Motorola S-records: S0 header, S1-S3 data with 16-, 24- and 32-bit
// addresses, S5 and S6 record counts, S7-S9 start addresses that end the
// file. Each record is 'S', its type digit, a count pair (the bytes of
// address, data and checksum), the address, the data and the checksum, the
// ones' complement of the low byte of the sum of every pair before it.
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "input/source.h"

namespace zumarok {

namespace {

constexpr int MARK = 'S';
// The address bytes of each record type; 0 for the type that is none.
constexpr int ADDRESS_BYTES[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
constexpr int TYPE_LAST_DATA = 3;
constexpr int TYPE_FIRST_COUNT = 5;
constexpr int TYPE_LAST_COUNT = 6;
constexpr int TYPE_FIRST_START = 7;

bool is_blank(int c) { return c == ' ' || c == '\t'; }

// The header of a data record read in place: its count, address and the
// number of address bytes, and the sum of their pairs.
struct Header {
    unsigned count = 0;
    std::uint32_t address = 0;
    int address_bytes = 0;
    unsigned sum = 0;
};

// Reads the header of the S1, S2 or S3 record at `p`, whose first 12
// characters must be readable. False where it is any other record, where
// a pair of it is not two hex digits or where its count is too small for
// its address and checksum.
inline bool header_in_place(const unsigned char* p, Header& h) {
    if (p[0] != MARK) return false;
    // The count and the address pairs, OR-ed where any is not two hex
    // digits; one case for each number of address bytes.
    const unsigned count = detail::hex_pair(p + 2);
    const unsigned a0 = detail::hex_pair(p + 4);
    const unsigned a1 = detail::hex_pair(p + 6);
    unsigned digits = count | a0 | a1;
    unsigned address = a0 << 8 | a1;
    unsigned sum = count + a0 + a1;
    int address_bytes = 2;
    if (p[1] == '2') {
        const unsigned a2 = detail::hex_pair(p + 8);
        digits |= a2;
        address = address << 8 | a2;
        sum += a2;
        address_bytes = 3;
    } else if (p[1] == '3') {
        const unsigned a2 = detail::hex_pair(p + 8);
        const unsigned a3 = detail::hex_pair(p + 10);
        digits |= a2 | a3;
        address = (address << 8 | a2) << 8 | a3;
        sum += a2 + a3;
        address_bytes = 4;
    } else if (p[1] != '1') {
        return false;
    }
    if (digits > 0xFF || count < static_cast<unsigned>(address_bytes) + 1) return false;
    h = Header{count, address, address_bytes, sum};
    return true;
}

class SRecordReader {
public:
    SRecordReader(InputStream& in, Diagnostics& diagnostics, RecordConsumer& consumer)
        : in_(in), diag_(diagnostics), consumer_(consumer), image_(consumer.image()), reads_(consumer.reads_data()) {}

    WalkResult run();

private:
    void skim();
    bool take_whole_records();
    bool read_record(bool& ended);
    bool finish_record(int type, int count, std::uint32_t address, const Placement& at, const RecordPlace& where);
    // Reads `n` pairs into `values`. False, after telling why, where one
    // holds a character that is not a hex digit or the input ends first.
    bool read_pairs(unsigned char* values, int n) {
        const int got = in_.read_hex_bytes(values, n);
        if (got == n && !in_.bad_digit_pending()) return true;
        pair_fault();
        return false;
    }
    ZUMAROK_NOINLINE void pair_fault();
    bool end_of_line(int count);
    void read_rest();
    Location here_back(int chars) { return in_.locate(in_.offset_back(chars)); }
    ZUMAROK_NOINLINE void checksum_error(int checksum, int expected);

    InputStream& in_;
    Diagnostics& diag_;
    RecordConsumer& consumer_;
    const std::span<unsigned char> image_;
    const bool reads_;
    // Where the record being read begins.
    std::uint64_t mark_ = 0;
    std::uint64_t data_records_ = 0;
};

WalkResult SRecordReader::run() {
    for (;;) {
        // Blank lines, and blanks before a record, are passed over.
        if (in_.peek_significant() == END_OF_INPUT) {
            (void)in_.read_char();
            // Many tools write no start record: the file converts as it is.
            if (reads_) diag_.at(in_.end_location(), "FILE ENDS WITHOUT A START RECORD (S7, S8 OR S9)");
            return WalkResult::REACHED_END;
        }
        bool ended = false;
        if (!read_record(ended)) return WalkResult::WALK_FAILED;
        if (ended) {
            read_rest();
            return WalkResult::REACHED_END;
        }
        if (reads_ && !take_whole_records()) return WalkResult::WALK_FAILED;
    }
}

// Where no data is read, after the line end of a record that is not a
// start record (which ends the records): hands on the data records that
// the buffer holds from their 'S' to their line end, as read_record
// would, and stops at the start of the first other line (any other
// record, one whose header holds anything but hex digits or a count too
// small, one that the buffer ends in, anything before its 'S'), for
// read_record to read.
void SRecordReader::skim() {
    const std::span<const unsigned char> text = in_.in_buffer();
    const unsigned char* p = text.data();
    const unsigned char* const end = p + text.size();
    Header h;
    // 'S', the type and a header of up to five pairs.
    while (end - p > 12 && header_in_place(p, h)) {
        const unsigned char* const data = p + 4 + 2 * h.address_bytes;
        const auto* line_end =
            static_cast<const unsigned char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
        if (line_end == nullptr) break;
        (void)consumer_.data_record(static_cast<int>(h.count) - h.address_bytes - 1, h.address,
                                    RecordPlace(in_, in_.offset_of(p)));
        ++data_records_;
        p = line_end + 1;
    }
    in_.skip_to(p);
}

// Where data is read, after a record read to its line end: reads the data
// records that the buffer holds whole, from their 'S' to their line end,
// in place, as read_record would. A record stops the loop where it is
// anything else, or anything but the usual record: one that the consumer
// stores wholly inside the image, of hex digits only, with the right
// checksum and its line end straight after it. One that the consumer has
// been given is then read on from its data by finish_record, which tells
// what is wrong with it; any other is left where it begins, for
// read_record. False where that record ends the reading.
bool SRecordReader::take_whole_records() {
    const std::span<const unsigned char> text = in_.in_buffer();
    const unsigned char* p = text.data();
    const unsigned char* const end = p + text.size();
    const auto size = std::ssize(image_);
    Header h;
    while (end - p > 12 && header_in_place(p, h)) {
        const unsigned char* const data = p + 4 + 2 * h.address_bytes;
        const int n = static_cast<int>(h.count) - h.address_bytes - 1;
        // The data, the checksum pair and at least an LF.
        if (end - data < 2 * n + 3) break;
        mark_ = in_.offset_of(p);
        const RecordPlace where(in_, mark_);
        const Placement at = consumer_.data_record(n, h.address, where);
        ++data_records_;
        const unsigned char* const checksum = data + 2 * n;
        const unsigned char* const after = checksum + 2;
        unsigned sum = h.sum;
        // A pair that is not two hex digits is above 0xFF, and so never the
        // checksum.
        const bool clean = at.kind == Placement::Kind::STORE && at.discard == 0 && at.index >= 0 &&
                           at.index + n <= size && detail::hex_pairs(data, image_.data() + at.index, n, sum) == n &&
                           detail::hex_pair(checksum) == (~sum & 0xFF);
        const int line_end = !clean                                                    ? 0
                             : after[0] == '\n'                                        ? 1
                             : after[0] == '\r' && end - after > 1 && after[1] == '\n' ? 2
                                                                                       : 0;
        if (line_end == 0) {
            // The stream as read_record leaves it once the header is read.
            in_.skip_to(data);
            in_.record_sum = static_cast<std::uint16_t>(h.sum);
            in_.watch_digits(true);
            return finish_record(h.address_bytes - 1, static_cast<int>(h.count), h.address, at, where);
        }
        p = after + line_end;
    }
    in_.skip_to(p);
    return true;
}

// Reads one record, from its 'S' to its line end. False after a fault that
// ends the reading; `ended` after a start record.
bool SRecordReader::read_record(bool& ended) {
    mark_ = in_.offset();
    const int first = in_.read_char();
    if (first != MARK) {
        const Location where = here_back(1);
        if (first > ' ' && first < 0x7F) {
            diag_.atf(where, "THE LINE IS NOT AN S-RECORD: IT BEGINS WITH '%c'", first);
        } else {
            diag_.atf(where, "THE LINE IS NOT AN S-RECORD: IT BEGINS WITH BYTE %02X", static_cast<unsigned>(first));
        }
        return false;
    }
    const int type_char = in_.read_char();
    const int type = type_char >= '0' && type_char <= '9' ? type_char - '0' : 4;
    if (ADDRESS_BYTES[type] == 0) {
        if (type_char == END_OF_INPUT) {
            diag_.at(in_.end_location(), "THE FILE ENDS INSIDE THE RECORD");
        } else if (type_char == '\n' || type_char == '\r') {
            diag_.at(here_back(1), "THE LINE ENDS INSIDE THE RECORD");
        } else if (type_char > ' ' && type_char < 0x7F) {
            diag_.atf(here_back(1), "RECORD TYPE S%c IS NOT ONE OF S0-S3 AND S5-S9", type_char);
        } else {
            diag_.atf(here_back(1), "RECORD TYPE BYTE %02X IS NOT ONE OF S0-S3 AND S5-S9",
                      static_cast<unsigned>(type_char));
        }
        return false;
    }

    // The count and the address; every pair from here on must be two hex
    // digits.
    in_.record_sum = 0;
    in_.watch_digits(true);
    const int address_bytes = ADDRESS_BYTES[type];
    // The count and up to four address bytes, the unread ones zero.
    unsigned char header[5] = {};
    if (!read_pairs(header, 1 + address_bytes)) return false;
    const int count = header[0];
    if (count < address_bytes + 1) {
        // The header is all hex digits, so the count pair is two bytes on.
        diag_.atf(in_.locate(mark_ + 2), "RECORD COUNT %02X IS TOO SMALL FOR %d ADDRESS BYTES AND THE CHECKSUM",
                  static_cast<unsigned>(count), address_bytes);
        return false;
    }
    // The address bytes, highest first, as the top of four.
    const std::uint32_t address =
        (std::uint32_t{header[1]} << 24 | std::uint32_t{header[2]} << 16 | std::uint32_t{header[3]} << 8 | header[4]) >>
        (8 * (4 - address_bytes));
    const int n = count - address_bytes - 1;

    const RecordPlace where(in_, mark_);
    const bool data = type >= 1 && type <= TYPE_LAST_DATA;
    const Placement at = data ? consumer_.data_record(n, address, where) : Placement{};
    if (data) ++data_records_;
    if (type >= TYPE_FIRST_START) ended = true;
    return finish_record(type, count, address, at, where);
}

// Reads the rest of a record of `type` whose header has just been read,
// and which `at` places where it is a data record: its data, its checksum
// and its line end. False after a fault that ends the reading.
bool SRecordReader::finish_record(int type, int count, std::uint32_t address, const Placement& at,
                                  const RecordPlace& where) {
    const bool data = type >= 1 && type <= TYPE_LAST_DATA;
    const int n = count - ADDRESS_BYTES[type] - 1;
    if (!reads_ || (data && at.kind == Placement::Kind::SKIP)) {
        // Only the addresses are wanted, or the record lies below the start:
        // its data and checksum are not read.
        // The records after it that the buffer holds whole are taken at
        // once, but none after a start record, which ends the records.
        if (in_.skip_past('\n') && !reads_ && type < TYPE_FIRST_START) skim();
        return true;
    }

    // A count record that is wrong is told once the record is read, at its
    // start, which is located while it is still near.
    const bool miscounted = type >= TYPE_FIRST_COUNT && type <= TYPE_LAST_COUNT && address != data_records_;
    const Location count_at = miscounted ? where.mark() : Location{};

    if (data && at.kind == Placement::Kind::STORE && at.discard == 0 && at.index >= 0 &&
        at.index + n <= std::ssize(image_)) {
        // The usual record, wholly inside the image: straight into it.
        if (!read_pairs(image_.data() + at.index, n)) return false;
    } else if (data && at.kind == Placement::Kind::EACH) {
        // A pair at a time, so that a byte that replaces another is told
        // where it is read.
        const auto size = std::ssize(image_);
        for (int k = 0; k < n; ++k) {
            unsigned char value;
            if (!read_pairs(&value, 1)) return false;
            const std::int64_t index = at.index + (k - at.discard);
            if (k >= at.discard && index >= 0 && index < size)
                consumer_.place(static_cast<std::size_t>(index), value, where);
        }
    } else {
        unsigned char bytes[255];
        if (!read_pairs(bytes, n)) return false;
        if (data) place_bytes(consumer_, image_, at, bytes, n, where);
    }

    const int expected = ~in_.record_sum & 0xFF;
    const int checksum = in_.read_hex_byte();
    if (in_.bad_digit_pending() || checksum == END_OF_INPUT) {
        pair_fault();
        return false;
    }
    if (checksum != expected) checksum_error(checksum, expected);
    if (!end_of_line(count)) return false;

    if (miscounted) {
        diag_.atf(count_at, "RECORD COUNT IS %" PRIu32 ", THE FILE HAS %" PRIu64 " DATA RECORDS", address,
                  data_records_);
        consumer_.record_fault(RecordFault::COUNT);
    }
    return true;
}

// Tells why a pair could not be read: a character in it that is not a hex
// digit, or the end of the input.
void SRecordReader::pair_fault() {
    if (in_.bad_digit_pending()) {
        tell_bad_digit(in_, diag_);
    } else {
        const Location end = in_.end_location();
        diag_.at(end, in_.ended_on_line_end() ? "THE LINE ENDS INSIDE THE RECORD" : "THE FILE ENDS INSIDE THE RECORD");
    }
}

// Reads the blanks after a record's checksum and its line end. False, after
// telling where, when anything else follows: mostly a count that is wrong.
bool SRecordReader::end_of_line(int count) {
    if (in_.take_line_end()) return true;
    int c;
    do c = in_.read_char();
    while (is_blank(c));
    if (c == '\n' || c == '\r' || c == END_OF_INPUT) return true;
    diag_.atf(here_back(1), "CHARACTERS FOLLOW THE RECORD'S CHECKSUM; ITS COUNT IS %02X", static_cast<unsigned>(count));
    return false;
}

// What follows the start record is ignored, and told once, with the first
// line of it.
void SRecordReader::read_rest() {
    // Where nothing follows, nothing after the start record is counted or
    // located.
    if (!reads_ || in_.peek_significant() == END_OF_INPUT) {
        in_.drain();
        return;
    }
    std::uint64_t lines = 0;
    Location first;
    while (in_.peek_significant() != END_OF_INPUT) {
        if (lines++ == 0) first = in_.locate(in_.offset());
        if (!in_.skip_past('\n')) break;
    }
    (void)in_.read_char();
    if (lines == 1) diag_.at(first, "1 LINE AFTER THE START RECORD IS IGNORED");
    if (lines > 1) diag_.atf(first, "%" PRIu64 " LINES AFTER THE START RECORD ARE IGNORED", lines);
}

void SRecordReader::checksum_error(int checksum, int expected) {
    diag_.report("\nBAD DATA! CHECKSUM ERROR!");
    diag_.atf(here_back(2), "RECORD CHECKSUM IS %02X, ITS BYTES NEED %02X", static_cast<unsigned>(checksum),
              static_cast<unsigned>(expected));
    consumer_.record_fault(RecordFault::CHECKSUM);
}

}  // namespace

WalkResult read_srecords(InputStream& in, Diagnostics& diagnostics, RecordConsumer& consumer, const Conversion&) {
    return SRecordReader(in, diagnostics, consumer).run();
}

}  // namespace zumarok
