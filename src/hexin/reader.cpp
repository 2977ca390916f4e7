#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hexin/hexin.h"

namespace zumarok {

namespace {
constexpr int CR = '\r';
constexpr int LF = '\n';
constexpr int CTRL_Z = 0x1A;
}  // namespace

InputStream::InputStream(const Console& console, std::size_t buffer_size)
    : console_(console),
      buffer_(new unsigned char[buffer_size == 0 ? 1 : buffer_size]),
      capacity_(buffer_size == 0 ? 1 : buffer_size) {}

InputStream::~InputStream() { close(); }

bool InputStream::open(const char* path, Mode mode) {
    close();
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // A directory opens on this platform but cannot be read as a file.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    regular_ = S_ISREG(st.st_mode);
    text_ = mode == Mode::TEXT;
    special_max_ = text_ ? CTRL_Z : -1;
    pos_ = lim_ = buffer_.get();
    at_eof_ = false;
    ended_ = false;
    return true;
}

void InputStream::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    at_eof_ = true;
    ended_ = true;
    pos_ = lim_ = buffer_.get();
}

// Refills the buffer from the file. Returns false at the end of the file or
// on a read error, which ends the input the same way.
bool InputStream::fill() {
    if (at_eof_) return false;
    ssize_t n;
    do {
        n = ::read(fd_, buffer_.get(), capacity_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        at_eof_ = true;
        return false;
    }
    pos_ = buffer_.get();
    lim_ = pos_ + n;
    return true;
}

void InputStream::finish() {
    close();
    console_.print("\nFINISHED READING INPUT FILE. ");
}

int InputStream::read_char_slow() {
    if (ended_) return END_OF_INPUT;
    if (pos_ == lim_ && !fill()) {
        finish();
        return END_OF_INPUT;
    }
    int c = *pos_++;
    if (!text_ || (c != CR && c != CTRL_Z)) return c;
    if (c == CTRL_Z) {
        finish();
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
                finish();
                return false;
            }
        }
        if (mark != nullptr) {
            pos_ = mark + 1;
            return true;
        }
        pos_ = lim_;
        if (!fill()) {
            finish();
            return false;
        }
    }
}

void InputStream::drain() {
    if (ended_) return;
    if (regular_) {
        finish();
        return;
    }
    // Pipes and devices are read to their end, so that a writer on the
    // other side is not cut off.
    while (fill()) {
    }
    finish();
}

std::size_t InputStream::peek_block(const unsigned char*& data) {
    if (ended_) return 0;
    if (pos_ == lim_ && !fill()) {
        finish();
        return 0;
    }
    data = pos_;
    return static_cast<std::size_t>(lim_ - pos_);
}

}  // namespace zumarok
