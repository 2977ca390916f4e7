#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hexin/hexin.h"

namespace zumarok {

namespace {
constexpr int CR = '\r';
constexpr int LF = '\n';
constexpr int CTRL_Z = 0x1A;

// The LFs in `n` bytes at `p`. Sixteen byte counters, each good for 255
// rows of sixteen bytes, are what the compiler turns into wide vector
// compares; the line count costs next to nothing on a clean file.
std::uint64_t count_line_ends(const unsigned char* p, std::size_t n) {
    constexpr std::size_t WIDTH = 16;
    std::uint64_t total = 0;
    while (n >= WIDTH) {
        const std::size_t rows = std::min<std::size_t>(n / WIDTH, 255);
        unsigned char ends[WIDTH] = {};
        for (std::size_t row = 0; row < rows; ++row, p += WIDTH)
            for (std::size_t i = 0; i < WIDTH; ++i) ends[i] = static_cast<unsigned char>(ends[i] + (p[i] == LF));
        for (unsigned char lane : ends) total += lane;
        n -= rows * WIDTH;
    }
    for (; n > 0; --n, ++p) total += *p == LF;
    return total;
}
}  // namespace

InputStream::InputStream(const Console& console, std::size_t buffer_size)
    : console_(console),
      buffer_(new unsigned char[buffer_size == 0 ? 1 : buffer_size]),
      capacity_(buffer_size == 0 ? 1 : buffer_size) {}

InputStream::~InputStream() { close(); }

bool InputStream::open(const char* path, Mode mode) {
    close();
    const int fd = sys::open_read(path);
    if (fd < 0) return false;
    sys::FileInfo info;
    if (!sys::identify(fd, info) || (info.kind != sys::Kind::REGULAR && info.kind != sys::Kind::PIPE)) {
        sys::close(fd);
        return false;
    }
    fd_ = fd;
    name_ = path;
    id_ = info.id;
    regular_ = info.kind == sys::Kind::REGULAR;
    text_ = mode == Mode::TEXT;
    special_max_ = text_ ? CTRL_Z : -1;
    pos_ = lim_ = buffer_.get();
    at_eof_ = false;
    ended_ = false;
    base_ = 0;
    hist_len_ = 0;
    // A regular file can be read again from its start when a fault needs its
    // lines; anything else is counted as it passes.
    lines_known_ = text_ && !regular_;
    counted_ = LineCount{};
    end_offset_ = 0;
    return true;
}

void InputStream::close() {
    if (fd_ >= 0) sys::close(fd_);
    fd_ = -1;
    at_eof_ = true;
    ended_ = true;
    pos_ = lim_ = buffer_.get();
}

// Refills the buffer from the file. Returns false at the end of the file or
// on a read error, which ends the input the same way; the buffer then keeps
// what it held. With `track`, in text mode, the last HISTORY bytes of the
// buffer are kept, and once the lines are known the rest is counted in bulk.
bool InputStream::fill(bool track) {
    if (at_eof_) return false;
    const std::uint64_t next_base = offset_at_lim();
    unsigned char kept[HISTORY];
    std::size_t kept_len = 0;
    if (track && text_) {
        const std::uint64_t keep_from =
            std::max(history_start(), next_base - std::min<std::uint64_t>(next_base, HISTORY));
        if (lines_known_ && counted_.offset < keep_from) count_to(counted_, keep_from);
        for (std::uint64_t at = keep_from; at < next_base; ++at) kept[kept_len++] = byte_at(at);
    }
    const long long n = sys::read(fd_, buffer_.get(), capacity_);
    if (n <= 0) {
        at_eof_ = true;
        return false;
    }
    std::memcpy(hist_, kept, kept_len);
    hist_len_ = kept_len;
    base_ = next_base;
    pos_ = buffer_.get();
    lim_ = pos_ + n;
    return true;
}

// Ends the input at `end`: closes the file but keeps the buffer, so that
// places up to the end can still be located. In text mode an end met before
// the end record is a fault the walk will locate, so the lines before the
// buffer are counted while the file is still open.
void InputStream::finish(std::uint64_t end, bool located) {
    if (located) count_lines_before_buffer();
    if (fd_ >= 0) sys::close(fd_);
    fd_ = -1;
    at_eof_ = true;
    ended_ = true;
    pos_ = lim_;
    end_offset_ = end;
    console_.print("\nFINISHED READING INPUT FILE. ");
}

void InputStream::count_lines_before_buffer() {
    if (lines_known_ || !text_ || fd_ < 0) return;
    counted_ = LineCount{};
    unsigned char chunk[16384];
    const std::uint64_t stop = history_start();
    while (counted_.offset < stop) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, stop - counted_.offset));
        const long long n = sys::read_at(fd_, counted_.offset, chunk, want);
        if (n > 0) {
            counted_.add(chunk, static_cast<std::size_t>(n));
        } else {
            // A file that can no longer be read back counts no more line ends.
            counted_.offset += want;
        }
    }
    counted_.offset = stop;
    lines_known_ = true;
}

unsigned char InputStream::byte_at(std::uint64_t at) const {
    return at < base_ ? hist_[at - history_start()] : buffer_[at - base_];
}

void InputStream::count_to(LineCount& count, std::uint64_t to) const {
    // The bytes in [count.offset, to) lie in the history and the buffer.
    while (count.offset < to) {
        const unsigned char* p;
        std::uint64_t stop;
        if (count.offset < base_) {
            p = hist_ + (count.offset - history_start());
            stop = std::min(to, base_);
        } else {
            p = buffer_.get() + (count.offset - base_);
            stop = to;
        }
        count.add(p, static_cast<std::size_t>(stop - count.offset));
    }
}

void InputStream::LineCount::add(const unsigned char* p, std::size_t n) {
    const std::uint64_t ends = count_line_ends(p, n);
    if (ends != 0) {
        lines += ends;
        std::size_t i = n;
        while (p[i - 1] != LF) --i;
        line_start = offset + i;
    }
    offset += n;
}

std::uint64_t InputStream::offset_back(int chars) const {
    std::uint64_t at = offset();
    for (; chars > 0 && at > history_start(); --chars) {
        --at;
        if (byte_at(at) == LF && at > history_start() && byte_at(at - 1) == CR) --at;
    }
    return at;
}

Location InputStream::locate(std::uint64_t at) {
    // Nothing before the counted offset can be asked for; what lies between
    // it and `at` is counted once, but for a few bytes left for the next
    // question, which may go back as far as a pair.
    count_lines_before_buffer();
    at = std::min(std::max(at, counted_.offset), offset_at_lim());
    constexpr std::uint64_t SLACK = HISTORY / 2;
    if (at > counted_.offset + SLACK) count_to(counted_, at - SLACK);
    LineCount here = counted_;
    count_to(here, at);
    return Location{here.lines + 1, at - here.line_start + 1};
}

Location InputStream::end_location() {
    std::uint64_t at = end_offset_;
    const std::uint64_t first = std::max(history_start(), counted_.offset);
    if (at > first && byte_at(at - 1) == LF) {
        --at;
        if (at > first && byte_at(at - 1) == CR) --at;
    }
    return locate(at);
}

void report_location(const Console& console, const InputStream& in, Location where, const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    console.error("\n%s:%" PRIu64 ":%" PRIu64 ": %s", in.name().c_str(), where.line, where.column, text);
}

int InputStream::read_char_slow() {
    if (ended_) return END_OF_INPUT;
    if (pos_ == lim_ && !fill()) {
        finish(offset(), true);
        return END_OF_INPUT;
    }
    int c = *pos_++;
    if (!text_ || (c != CR && c != CTRL_Z)) return c;
    if (c == CTRL_Z) {
        finish(offset() - 1, true);
        return END_OF_INPUT;
    }
    // A CR followed by LF reads as the LF, also when the pair is split across
    // two fills of the buffer; a CR at the very end stays a CR.
    if (pos_ == lim_ && !fill()) return CR;
    if (*pos_ == LF) {
        ++pos_;
        return LF;
    }
    return CR;
}

bool InputStream::skip_past_mark() {
    for (;;) {
        if (ended_) return false;
        // A CR LF pair reads as LF, so CRs need no care here; a Ctrl-Z
        // before the mark ends the input.
        const std::size_t avail = static_cast<std::size_t>(lim_ - pos_);
        auto* mark = static_cast<unsigned char*>(std::memchr(pos_, RECORD_MARK, avail));
        unsigned char* stop = mark != nullptr ? mark : lim_;
        if (text_) {
            auto* ctrl_z =
                static_cast<unsigned char*>(std::memchr(pos_, CTRL_Z, static_cast<std::size_t>(stop - pos_)));
            if (ctrl_z != nullptr) {
                finish(base_ + static_cast<std::uint64_t>(ctrl_z - buffer_.get()), true);
                return false;
            }
        }
        if (mark != nullptr) {
            pos_ = mark + 1;
            return true;
        }
        pos_ = lim_;
        if (!fill()) {
            finish(offset(), true);
            return false;
        }
    }
}

void InputStream::drain() {
    if (ended_) return;
    if (regular_) {
        finish(offset(), false);
        return;
    }
    // Pipes and devices are read to their end, so that a writer on the
    // other side is not cut off; nothing after the end record is located.
    while (fill(false)) {
    }
    finish(offset(), false);
}

std::size_t InputStream::peek_block(const unsigned char*& data) {
    if (ended_) return 0;
    if (pos_ == lim_ && !fill()) {
        finish(offset(), true);
        return 0;
    }
    data = pos_;
    return static_cast<std::size_t>(lim_ - pos_);
}

}  // namespace zumarok
