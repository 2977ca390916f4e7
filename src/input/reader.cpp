#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "input/reader.h"

namespace zumarok {

namespace {
constexpr int CR = '\r';
constexpr int LF = '\n';
constexpr int CTRL_Z = 0x1A;
}  // namespace

namespace {
SilentDiagnostics nowhere;
}  // namespace

// Every character is treated alike, with no early exit, which lets the
// compiler take many at a time.
unsigned detail::hex_block(const unsigned char* p, unsigned char* values) {
    unsigned char nibbles[32];
    unsigned char bad = 0;
    for (int i = 0; i < 32; ++i) {
        const unsigned char digit = static_cast<unsigned char>(p[i] - '0');
        // Bit 5 folds 'A'-'F' onto 'a'-'f'.
        const unsigned char letter = static_cast<unsigned char>((p[i] | 0x20) - 'a');
        bad |= static_cast<unsigned char>(digit > 9 && letter > 5);
        nibbles[i] = digit <= 9 ? digit : static_cast<unsigned char>(letter + 10);
    }
    if (bad != 0) return NOT_A_BLOCK;
    unsigned char block[16];
    for (int k = 0; k < 16; ++k) block[k] = static_cast<unsigned char>(nibbles[2 * k] << 4 | nibbles[2 * k + 1]);
    std::memcpy(values, block, sizeof block);
    // The sum in 16-bit lanes of two words, whatever their byte order.
    std::uint64_t words[2];
    std::memcpy(words, block, sizeof words);
    constexpr std::uint64_t EVEN = 0x00FF00FF00FF00FFu;
    const std::uint64_t lanes = (words[0] & EVEN) + (words[0] >> 8 & EVEN) + (words[1] & EVEN) + (words[1] >> 8 & EVEN);
    return static_cast<unsigned>(lanes * 0x0001000100010001u >> 48);
}

InputStream::InputStream(std::size_t buffer_size)
    : diagnostics_(&nowhere),
      buffer_(new unsigned char[buffer_size == 0 ? 1 : buffer_size]),
      capacity_(buffer_size == 0 ? 1 : buffer_size) {}

bool InputStream::open(const char* path, Mode mode) { return open(path, mode, path); }

bool InputStream::open(const char* path, Mode mode, const std::string& shown_as) {
    close();
    sys::File file = sys::open_read(path);
    if (!file.is_open()) {
        failure_ = sys::last_failure();
        return false;
    }
    return open(std::move(file), mode, shown_as);
}

bool InputStream::open(sys::File file, Mode mode, const std::string& shown_as) {
    sys::FileInfo info;
    if (!sys::identify(file, info)) {
        close();
        failure_ = sys::last_failure();
        return false;
    }
    return open(std::move(file), info, mode, shown_as);
}

bool InputStream::open(sys::File file, const sys::FileInfo& info, Mode mode, const std::string& shown_as) {
    close();
    failure_ = sys::Failure{};
    if (info.kind != sys::Kind::REGULAR && info.kind != sys::Kind::PIPE) {
        failure_.cause = info.kind == sys::Kind::DIRECTORY ? sys::Cause::IS_DIRECTORY : sys::Cause::IS_DEVICE;
        return false;
    }
    file_ = std::move(file);
    name_ = shown_as;
    id_ = info.id;
    regular_ = info.kind == sys::Kind::REGULAR;
    text_ = mode == Mode::TEXT;
    special_max_ = text_ ? CTRL_Z : -1;
    pos_ = lim_ = buffer_.get();
    ctrl_z_ = nullptr;
    at_eof_ = false;
    ended_ = false;
    read_failed_ = false;
    copy_ = nullptr;
    copy_failed_ = false;
    rest_.close();
    base_ = 0;
    // Only text has lines; a regular file can be read again from its start
    // when a fault needs them, anything else is counted as it passes.
    locator_.start(text_, regular_);
    end_offset_ = 0;
    return true;
}

bool InputStream::open_copying(sys::File file, const sys::FileInfo& info, Mode mode, const std::string& shown_as,
                               sys::File& copy) {
    if (!open(std::move(file), info, mode, shown_as)) return false;
    copy_ = &copy;
    return true;
}

bool InputStream::open_chained(const char* path, sys::File rest, Mode mode, const std::string& shown_as) {
    if (!open(path, mode, shown_as)) return false;
    if (rest.is_open()) {
        rest_ = std::move(rest);
        // The pipe after the copy cannot be read again: every buffer is
        // counted as it passes.
        regular_ = false;
        locator_.start(text_, false);
    }
    return true;
}

sys::File InputStream::take_rest() {
    sys::File rest = at_eof_ ? sys::File() : std::move(file_);
    close();
    return rest;
}

void InputStream::close() {
    file_.close();
    rest_.close();
    copy_ = nullptr;
    at_eof_ = true;
    ended_ = true;
    pos_ = lim_ = buffer_.get();
    ctrl_z_ = nullptr;
}

// Refills the buffer from the file. Returns false at the end of the file or
// on a read error, which ends the input the same way once it is told; the
// buffer then keeps what it held.
bool InputStream::fill() {
    if (at_eof_) return false;
    locator_.leaving(window());
    const std::uint64_t next_base = window().end();
    long long n = sys::read(file_, buffer_.get(), capacity_);
    if (n == 0 && rest_.is_open()) {
        file_ = std::move(rest_);
        n = sys::read(file_, buffer_.get(), capacity_);
    }
    if (n > 0 && copy_ != nullptr && !sys::write_all(*copy_, buffer_.get(), static_cast<std::size_t>(n))) {
        copy_failed_ = true;
        copy_failure_ = sys::last_failure();
        copy_ = nullptr;
    }
    if (n <= 0) {
        if (n < 0) {
            read_failed_ = true;
            diagnostics_->read_failed(sys::last_failure());
        }
        at_eof_ = true;
        return false;
    }
    base_ = next_base;
    pos_ = buffer_.get();
    lim_ = pos_ + n;
    ctrl_z_ = nullptr;
    return true;
}

// Ends the input at `end`: closes the file but keeps the buffer, so that
// places up to the end can still be located. An end met before the end
// record is a fault the walk will locate, so the lines before the buffer are
// counted while the file is still open.
void InputStream::finish(std::uint64_t end) {
    locator_.count_before(file_, window());
    file_.close();
    at_eof_ = true;
    ended_ = true;
    pos_ = lim_;
    end_offset_ = end;
    diagnostics_->report("\nFINISHED READING INPUT FILE. ");
}

int InputStream::read_char_slow() {
    if (ended_) return END_OF_INPUT;
    if (pos_ == lim_ && !fill()) {
        finish(offset());
        return END_OF_INPUT;
    }
    int c = *pos_++;
    if (!text_ || (c != CR && c != CTRL_Z)) return c;
    if (c == CTRL_Z) {
        finish(offset() - 1);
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

bool InputStream::skip_past_slow(unsigned char wanted) {
    for (;;) {
        if (ended_) return false;
        // A CR LF pair reads as LF, so CRs need no care here; a Ctrl-Z
        // before the mark ends the input.
        const std::size_t avail = static_cast<std::size_t>(lim_ - pos_);
        auto* mark = static_cast<unsigned char*>(std::memchr(pos_, wanted, avail));
        unsigned char* stop = mark != nullptr ? mark : lim_;
        if (text_) {
            // The buffer's first Ctrl-Z from here on is sought once, not
            // once a record: none lies between an earlier search's start
            // and what it found.
            if (ctrl_z_ == nullptr || ctrl_z_ < pos_) seek_ctrl_z();
            if (ctrl_z_ < stop) {
                finish(base_ + static_cast<std::uint64_t>(ctrl_z_ - buffer_.get()));
                return false;
            }
        }
        if (mark != nullptr) {
            pos_ = mark + 1;
            return true;
        }
        pos_ = lim_;
        if (!fill()) {
            finish(offset());
            return false;
        }
    }
}

int InputStream::peek_significant_slow() {
    for (;;) {
        while (pos_ != lim_ && (*pos_ == ' ' || *pos_ == '\t' || *pos_ == '\n' || *pos_ == '\r')) ++pos_;
        if (pos_ != lim_) {
            // A Ctrl-Z is left for read_char, which ends the text there.
            return text_ && *pos_ == CTRL_Z ? END_OF_INPUT : *pos_;
        }
        // The end is left for read_char too, which tells it.
        if (ended_ || !fill()) return END_OF_INPUT;
    }
}

void InputStream::drain() {
    if (ended_) return;
    // Nothing after the end record is located, or copied for a later pass.
    locator_.stop();
    copy_ = nullptr;
    // Pipes are read to their end, so that a writer on the other side is not
    // cut off.
    if (!regular_)
        while (fill()) {
        }
    finish(offset());
}

std::size_t InputStream::peek_block(const unsigned char*& data) {
    if (ended_) return 0;
    if (pos_ == lim_ && !fill()) {
        finish(offset());
        return 0;
    }
    data = pos_;
    return static_cast<std::size_t>(lim_ - pos_);
}

}  // namespace zumarok
