// The buffered reader that every record source reads its file through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "console/diagnostics.h"
#include "input/locator.h"
#include "sys/sys.h"

namespace zumarok {

// The in-band value that read_char and read_hex_byte return at the end of the
// input. No character and no pair value (-816 to 3400) can equal it.
constexpr int END_OF_INPUT = 32000;

constexpr std::size_t DEFAULT_BUFFER_SIZE = 64 * 1024;

enum class Mode {
    TEXT,    // CR LF reads as LF, 0x1A ends the file
    BINARY,  // every byte is delivered unchanged
};

namespace detail {
// Digit value of every character: '0'-'9' and everything below read as
// c - 48, 'a'-'f' as 10-15, every other character as c - 55.
// `hex` tells the hex digits of either case, and `nibble` gives a hex
// digit's value and any other character NOT_NIBBLE: a pair of two digits
// 16 x nibble + nibble is at most 0xFF, and one with any other character is
// more.
constexpr std::uint16_t NOT_NIBBLE = 0x100;
struct DigitTable {
    std::int16_t value[256];
    bool hex[256];
    std::uint16_t nibble[256];
    constexpr DigitTable() : value(), hex(), nibble() {
        for (int c = 0; c < 256; ++c) value[c] = static_cast<std::int16_t>(c <= '9' ? c - 48 : c - 55);
        for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<std::int16_t>(c - 'a' + 10);
        for (int c = 0; c < 256; ++c) {
            hex[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
            nibble[c] = hex[c] ? static_cast<std::uint16_t>(value[c]) : NOT_NIBBLE;
        }
    }
};
inline constexpr DigitTable DIGITS{};

// The value of the pair at `p` where both are hex digits, else above 0xFF.
inline unsigned hex_pair(const unsigned char* p) { return 16u * DIGITS.nibble[p[0]] + DIGITS.nibble[p[1]]; }

// Reads the 16 pairs of the 32 characters at `p` into `values` and returns
// their sum; or, where any of the characters is not a hex digit, returns
// NOT_A_BLOCK and leaves `values` as they were.
constexpr unsigned NOT_A_BLOCK = 0x10000;
unsigned hex_block(const unsigned char* p, unsigned char* values);

// Reads the `n` pairs of the characters at `p` into `values`, adding each
// value to `sum`, up to the first pair that is not two hex digits; returns
// how many it read.
inline int hex_pairs(const unsigned char* p, unsigned char* values, int n, unsigned& sum) {
    int k = 0;
    for (unsigned block; k + 16 <= n && (block = hex_block(p, values + k)) != NOT_A_BLOCK; k += 16, p += 32)
        sum += block;
    for (unsigned value; k < n && (value = hex_pair(p)) <= 0xFF; ++k, p += 2) {
        values[k] = static_cast<unsigned char>(value);
        sum += value;
    }
    return k;
}
}  // namespace detail

// One pass's view of a file: the open file, our own buffer, the ended flag
// and the running sum of the pairs read. A stream that is not open reads as
// ended.
struct InputStream {
    // `buffer_size` is the most that one read of the file asks for (at least 1).
    explicit InputStream(std::size_t buffer_size = DEFAULT_BUFFER_SIZE);
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Opens `path` for reading and clears the ended flag. Returns false, with
    // nothing open, when the file cannot be opened or is neither a file nor
    // a pipe: a directory cannot be read, and a device such as a console
    // would wait on the keyboard or never end.
    // In text mode the stream also keeps count of the lines it has passed, so
    // that a fault can be located (see `locate`).
    bool open(const char* path, Mode mode);
    // The same, the messages naming the file `shown_as`.
    bool open(const char* path, Mode mode, const std::string& shown_as);
    // The same for a file already open.
    bool open(sys::File file, Mode mode, const std::string& shown_as);
    // The same for a file already open and identified as `info`.
    bool open(sys::File file, const sys::FileInfo& info, Mode mode, const std::string& shown_as);
    // The same for a pipe that is read more than once: every buffer read
    // from it is also written to `copy`, until the input ends or is
    // drained, so that later passes read the copy and then, from `rest`,
    // what this one did not reach.
    bool open_copying(sys::File file, const sys::FileInfo& info, Mode mode, const std::string& shown_as,
                      sys::File& copy);
    // Opens the copy `path` and, once its end is met, goes on with `rest`,
    // the pipe that the copy was taken from.
    bool open_chained(const char* path, sys::File rest, Mode mode, const std::string& shown_as);
    // The file itself, where the input has not met its end, for a later
    // pass to go on with; the stream is closed.
    sys::File take_rest();
    // Whether a write of the copy failed, and why.
    bool copy_failed() const { return copy_failed_; }
    const sys::Failure& copy_failure() const { return copy_failure_; }
    // Why the last open failed.
    const sys::Failure& failure() const { return failure_; }
    // Whether a read of the file failed, which ended the input there.
    bool read_failed() const { return read_failed_; }
    // Where the finished message goes when the input ends; nowhere until
    // this is called.
    void report_to(Diagnostics& diagnostics) { diagnostics_ = &diagnostics; }
    // How far back, in bytes, a record source asks for places (see
    // LineLocator); set after each open, before the first read.
    void set_reach(std::size_t reach) { locator_.set_reach(reach); }
    // Closes the file if it is still open; prints nothing.
    void close();
    bool is_open() const { return file_.is_open(); }
    // Identity of the file last opened, to tell whether another path names it.
    const sys::FileId& id() const { return id_; }
    // The path the stream was last opened with, as given.
    const std::string& name() const { return name_; }

    // Offset in the file of the next byte the reader would deliver.
    std::uint64_t offset() const { return base_ + static_cast<std::uint64_t>(pos_ - buffer_.get()); }
    // Offset of the character `chars` characters before the next one (at
    // most 2): a CR LF pair that read as one LF spans two bytes.
    std::uint64_t offset_back(int chars) const { return locator_.back(offset(), chars, window()); }
    // The line and column of `offset`, in text mode. Offsets must be asked in
    // file order, each at most a few bytes before the next byte to deliver;
    // the counting in between is done once, however many are asked. Nothing
    // is counted until the first question: a regular file's earlier lines
    // are then counted by reading it again from its start, and from there
    // on every buffer is counted as it is refilled (a pipe's always are).
    // Stays valid after the input has ended, until the stream is reopened.
    Location locate(std::uint64_t offset) { return locator_.locate(offset, file_, window()); }
    // Where the input ended: the place of a Ctrl-Z or the end of the file,
    // drawn back over a final line end, since an editor shows the file
    // ending on the line that the line end closes.
    Location end_location() { return locator_.end_location(end_offset_, file_, window()); }
    // Whether the input ended on a line end: the place of its end is then
    // on a later line than end_location.
    bool ended_on_line_end() { return locator_.locate(end_offset_, file_, window()).line > end_location().line; }

    // Next character (0 to 255), or END_OF_INPUT. The first read that meets the
    // end of the file closes it and prints the finished message; later calls
    // return END_OF_INPUT silently. A read error ends the input too, after
    // telling the diagnostics, and is no end of the file: see read_failed.
    int read_char() {
        if (pos_ != lim_) {
            int c = *pos_;
            // Most characters pass the first test; a line's LF the second.
            if (c > special_max_ || (c != '\r' && c != 0x1A)) {
                ++pos_;
                return c;
            }
        }
        return read_char_slow();
    }

    // Value of the next two characters as a hex pair (16 x digit + digit),
    // added to record_sum; or END_OF_INPUT, which leaves record_sum alone and
    // does not read a second character when the first one ends the input.
    int read_hex_byte() {
        // Two hex digits in the buffer need no text-mode treatment.
        if (lim_ - pos_ >= 2) {
            const unsigned value = detail::hex_pair(pos_);
            if (value <= 0xFF) {
                pos_ += 2;
                record_sum = static_cast<std::uint16_t>(record_sum + value);
                return static_cast<int>(value);
            }
        }
        int a = read_char();
        if (a == END_OF_INPUT) return END_OF_INPUT;
        int b = read_char();
        if (b == END_OF_INPUT) return END_OF_INPUT;
        if (watching_ && !(detail::DIGITS.hex[a] && detail::DIGITS.hex[b])) note_bad_digit(a, b);
        int value = 16 * detail::DIGITS.value[a] + detail::DIGITS.value[b];
        record_sum = static_cast<std::uint16_t>(record_sum + static_cast<unsigned>(value));
        return value;
    }

    // Reads up to `n` pairs as read_hex_byte would, storing each value in
    // `values` (as T: an unsigned char keeps the low 8 bits). Returns how
    // many were read: fewer than `n` at the end of the input, or, while
    // digits are watched, after the pair that holds the first character that
    // is not a hex digit.
    template <class T>
    int read_hex_bytes(T* values, int n) {
        int done = 0;
        // Straight from the buffer while both characters of a pair are hex
        // digits, which need no text-mode treatment; read_hex_byte handles
        // the rest. Locals keep the stores to `values` from forcing the
        // members to be reloaded.
        const unsigned char* p = pos_;
        const int room = static_cast<int>(static_cast<std::size_t>(lim_ - p) / 2);
        const int fast = n < room ? n : room;
        unsigned sum = record_sum;
        // Sixteen pairs at a time into bytes, up to the block that holds
        // anything but hex digits, which the loops after this one read.
        if constexpr (std::is_same_v<T, unsigned char>) {
            for (unsigned block;
                 done + 16 <= fast && (block = detail::hex_block(p, values + done)) != detail::NOT_A_BLOCK;
                 done += 16, p += 32)
                sum += block;
        }
        // Four pairs at a time, each of which is above 0xFF where it holds
        // anything but hex digits.
        for (; done + 4 <= fast; done += 4, p += 8) {
            const unsigned v0 = detail::hex_pair(p);
            const unsigned v1 = detail::hex_pair(p + 2);
            const unsigned v2 = detail::hex_pair(p + 4);
            const unsigned v3 = detail::hex_pair(p + 6);
            if ((v0 | v1 | v2 | v3) > 0xFF) break;
            values[done] = static_cast<T>(v0);
            values[done + 1] = static_cast<T>(v1);
            values[done + 2] = static_cast<T>(v2);
            values[done + 3] = static_cast<T>(v3);
            sum += v0 + v1 + v2 + v3;
        }
        for (; done < fast; ++done, p += 2) {
            const unsigned value = detail::hex_pair(p);
            if (value > 0xFF) break;
            sum += value;
            values[done] = static_cast<T>(value);
        }
        pos_ = const_cast<unsigned char*>(p);
        record_sum = static_cast<std::uint16_t>(sum);
        for (; done < n; ++done) {
            const int value = read_hex_byte();
            if (value == END_OF_INPUT) break;
            values[done] = static_cast<T>(value);
            if (bad_digit_.back != 0) return done + 1;
        }
        return done;
    }

    // A character read as part of a pair that is not a hex digit: the
    // character, and how many characters before the next one it is (1 or
    // 2); `back` is 0 where there is none.
    struct BadDigit {
        int c = 0;
        int back = 0;
    };
    // With `on`, the next character read as part of a pair that is not a hex
    // digit is kept for take_bad_digit, and ends the watch; without it, none
    // is. Either way a kept one is forgotten.
    void watch_digits(bool on) {
        watching_ = on;
        bad_digit_ = BadDigit{};
    }
    bool bad_digit_pending() const { return bad_digit_.back != 0; }
    BadDigit take_bad_digit() { return std::exchange(bad_digit_, BadDigit{}); }

    // Reads the line end that comes next, an LF or in text mode a CR LF
    // pair, where the buffer holds it whole; false, reading nothing, where
    // anything else comes next or it is not in the buffer.
    bool take_line_end() {
        if (pos_ != lim_ && *pos_ == '\n') {
            ++pos_;
            return true;
        }
        if (text_ && lim_ - pos_ >= 2 && pos_[0] == '\r' && pos_[1] == '\n') {
            pos_ += 2;
            return true;
        }
        return false;
    }
    // Reads characters up to and including the next `mark`. Returns false
    // when the input ends first.
    bool skip_past(unsigned char mark) {
        // The usual skip, over the rest of a record to the next: up to a
        // mark in the buffer before the Ctrl-Z that was last sought.
        if (ctrl_z_ != nullptr && ctrl_z_ >= pos_) {
            auto* found =
                static_cast<unsigned char*>(std::memchr(pos_, mark, static_cast<std::size_t>(ctrl_z_ - pos_)));
            if (found != nullptr) {
                pos_ = found + 1;
                return true;
            }
        }
        return skip_past_slow(mark);
    }
    // The characters from the next one on that the buffer holds, as they
    // are in the file (a CR LF pair is two of them), up to the first Ctrl-Z
    // in text mode: a source may look at them in place and pass over them
    // with `skip_to`, as skip_past would. Empty where the buffer is used up
    // or the input has ended; nothing is read from the file.
    std::span<const unsigned char> in_buffer() {
        if (!text_) return {pos_, lim_};
        if (ctrl_z_ == nullptr || ctrl_z_ < pos_) seek_ctrl_z();
        return {pos_, ctrl_z_};
    }
    // Goes on from `next`, which lies in what in_buffer gave.
    void skip_to(const unsigned char* next) { pos_ = buffer_.get() + (next - buffer_.get()); }
    // Offset in the file of `p`, which lies in what in_buffer gave.
    std::uint64_t offset_of(const unsigned char* p) const {
        return base_ + static_cast<std::uint64_t>(p - buffer_.get());
    }
    // Passes over blanks, tabs and line ends, and returns the character
    // after them without reading it; END_OF_INPUT where the input ends
    // first, which the next read_char then meets and tells.
    int peek_significant() {
        // Nothing above a blank is special in either mode.
        if (pos_ != lim_ && *pos_ > ' ') return *pos_;
        return peek_significant_slow();
    }
    // Discards everything up to the end of the input, which then ends as
    // read_char would end it. A regular file is not read any further, since
    // nothing in the rest of it can change what the reader reports.
    void drain();
    // The characters that read_char would return next, at least one, as a
    // span of the buffer; or 0 at the end of the input. Binary mode only.
    // `skip` then consumes `n` of them.
    std::size_t peek_block(const unsigned char*& data);
    void skip(std::size_t n) { pos_ += n; }

    // Wrapping 16-bit sum of the pair values read since the source last
    // reset it.
    std::uint16_t record_sum = 0;

private:
    int read_char_slow();
    bool skip_past_slow(unsigned char mark);
    // Sets ctrl_z_ to the buffer's first Ctrl-Z from pos_ on, or lim_.
    void seek_ctrl_z() {
        auto* found = static_cast<unsigned char*>(std::memchr(pos_, 0x1A, static_cast<std::size_t>(lim_ - pos_)));
        ctrl_z_ = found != nullptr ? found : lim_;
    }
    int peek_significant_slow();
    void note_bad_digit(int a, int b) {
        bad_digit_ = detail::DIGITS.hex[a] ? BadDigit{b, 1} : BadDigit{a, 2};
        watching_ = false;
    }
    bool fill();
    void finish(std::uint64_t end);
    Window window() const { return Window{buffer_.get(), base_, static_cast<std::size_t>(lim_ - buffer_.get())}; }

    Diagnostics* diagnostics_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t capacity_;
    unsigned char* pos_ = nullptr;
    unsigned char* lim_ = nullptr;
    // In text mode, the first Ctrl-Z in the buffer at or after where
    // skip_past last sought one, or lim_; null where none was sought since
    // the buffer was filled.
    unsigned char* ctrl_z_ = nullptr;
    // Characters above this value need no text-mode treatment: 0x1A in text
    // mode, -1 in binary mode.
    int special_max_ = -1;
    sys::File file_;
    bool text_ = false;
    bool at_eof_ = true;
    bool regular_ = false;
    bool ended_ = true;
    sys::FileId id_;
    std::string name_;
    // Offset in the file of buffer_[0].
    std::uint64_t base_ = 0;
    LineLocator locator_;
    std::uint64_t end_offset_ = 0;
    bool watching_ = false;
    bool read_failed_ = false;
    sys::File* copy_ = nullptr;
    bool copy_failed_ = false;
    sys::Failure copy_failure_;
    sys::File rest_;
    BadDigit bad_digit_;
    sys::Failure failure_;
};

}  // namespace zumarok
