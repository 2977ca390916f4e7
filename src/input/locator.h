// Lines and columns of places in a text file that is read buffer by buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/console.h"
#include "sys/sys.h"

namespace zumarok {

// The bytes of the file that a reader's buffer holds: `size` bytes from the
// file's offset `base` on.
struct Window {
    const unsigned char* data = nullptr;
    std::uint64_t base = 0;
    std::size_t size = 0;
    std::uint64_t end() const { return base + size; }
};

// Turns file offsets into lines and columns for a reader that tells it of
// every buffer it is about to replace. Nothing is counted until the first
// place is asked for: a file that can be read again is then counted from its
// start once, and from there on every buffer is counted in bulk as it
// leaves; a pipe's buffers are always counted as they leave.
//
// Places must be asked for in file order: each at most the reach before
// the next byte the reader delivers, and never more than the reach before
// one asked earlier. A place asked out of that order is a fault in the
// caller; it stops the program, in every build, rather than print a wrong
// line.
class LineLocator {
public:
    // The farthest back a place is asked for unless a source says
    // otherwise: an Intel HEX record's mark once its header is read, which is
    // the mark and four pairs of two characters, each character perhaps a
    // CR LF pair that read as one LF.
    static constexpr std::size_t DEFAULT_REACH = 1 + 4 * 2 * 2;
    // Bytes kept from before the buffer, so that a place up to the reach
    // back can be located however the buffer boundary splits it. It takes
    // the reach + 1: stepping back over a LF also reads the byte before it,
    // to see whether a CR makes the two one line end.
    static constexpr std::size_t HISTORY = 64;
    static constexpr std::size_t MAX_REACH = HISTORY - 1;

    // Starts over at the start of a file. With `enabled` false every call does
    // nothing (binary reading). `rereadable`: the file's earlier bytes can be
    // read again by offset; otherwise every buffer is counted as it leaves.
    void start(bool enabled, bool rereadable);
    // How far back places are asked for from now on: at most MAX_REACH.
    void set_reach(std::size_t reach);
    // Nothing more is asked for until the next start: later buffers pass
    // uncounted.
    void stop() { enabled_ = false; }

    // The hook: the reader is about to replace the bytes of `window`.
    void leaving(const Window& window);
    // Counts the lines before `window` by reading `file` again from its start,
    // if that has not been done; does nothing once the file is closed.
    void count_before(const sys::File& file, const Window& window);

    // The offset `chars` characters before `offset` (at most 2): a CR LF pair
    // that read as one LF spans two bytes.
    std::uint64_t back(std::uint64_t offset, int chars, const Window& window) const;
    // The line and column of `offset`.
    Location locate(std::uint64_t offset, const sys::File& file, const Window& window);
    // Where input that ended at `end` ended, drawn back over a final line end,
    // since an editor shows the file ending on the line that the line end
    // closes.
    Location end_location(std::uint64_t end, const sys::File& file, const Window& window);

private:
    // Line count up to `offset`: `lines` line ends before it, the current
    // line beginning at `line_start`.
    struct LineCount {
        std::uint64_t offset = 0;
        std::uint64_t lines = 0;
        std::uint64_t line_start = 0;
        // Counts the `n` bytes at `p`, which are the file's from `offset` on.
        void add(const unsigned char* p, std::size_t n);
    };

    std::uint64_t history_start() const { return history_end_ - history_len_; }
    // The oldest offset whose byte is still held, in the history or the
    // window: nothing before it can be read without the file.
    std::uint64_t oldest_held(const Window& window) const;
    unsigned char byte_at(std::uint64_t offset, const Window& window) const;
    // Counts on from `count.offset` to `to`; the bytes lie in the history and
    // the window.
    void count_to(LineCount& count, std::uint64_t to, const Window& window) const;

    bool enabled_ = false;
    std::size_t reach_ = DEFAULT_REACH;
    // Whether counted_ holds the line count from the start of the file (a
    // pipe's from its first buffer on; a regular file's once a place was
    // first asked for). From then on each buffer is counted as it leaves;
    // until then nothing is counted at all.
    bool counting_ = false;
    LineCount counted_;
    // The last bytes shown before the file's offset history_end_. Where they
    // and the window both hold an offset, the bytes are the same.
    unsigned char history_[HISTORY] = {};
    std::size_t history_len_ = 0;
    std::uint64_t history_end_ = 0;
};

}  // namespace zumarok
