#include "input/locator.h"

#include <algorithm>
#include <cstdlib>

namespace zumarok {

namespace {
// The contract of the locator, checked in every build: a place asked out of
// order would otherwise print a wrong line and column without a word.
void expect(bool holds) {
    if (!holds) std::abort();
}

constexpr unsigned char CR = '\r';
constexpr unsigned char LF = '\n';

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

void LineLocator::LineCount::add(const unsigned char* p, std::size_t n) {
    const std::uint64_t ends = count_line_ends(p, n);
    if (ends != 0) {
        lines += ends;
        std::size_t i = n;
        while (p[i - 1] != LF) --i;
        line_start = offset + i;
    }
    offset += n;
}

void LineLocator::set_reach(std::size_t reach) {
    expect(reach <= MAX_REACH);
    reach_ = reach;
}

void LineLocator::start(bool enabled, bool rereadable) {
    enabled_ = enabled;
    reach_ = DEFAULT_REACH;
    // What cannot be read again must be counted from the first buffer on.
    counting_ = enabled && !rereadable;
    counted_ = LineCount{};
    history_len_ = 0;
    history_end_ = 0;
}

std::uint64_t LineLocator::oldest_held(const Window& window) const {
    // History that ends before the window (left from a stop) cannot be joined
    // to it.
    return history_end_ >= window.base ? std::min(history_start(), window.base) : window.base;
}

unsigned char LineLocator::byte_at(std::uint64_t offset, const Window& window) const {
    if (offset >= history_start() && offset < history_end_) return history_[offset - history_start()];
    return window.data[offset - window.base];
}

void LineLocator::count_to(LineCount& count, std::uint64_t to, const Window& window) const {
    while (count.offset < to) {
        const unsigned char* p;
        std::uint64_t stop;
        if (count.offset >= history_start() && count.offset < history_end_) {
            p = history_ + (count.offset - history_start());
            stop = std::min(to, history_end_);
        } else {
            expect(count.offset >= window.base && to <= window.end());
            p = window.data + (count.offset - window.base);
            stop = to;
        }
        count.add(p, static_cast<std::size_t>(stop - count.offset));
    }
}

void LineLocator::leaving(const Window& window) {
    if (!enabled_) return;
    const std::uint64_t end = window.end();
    const std::uint64_t keep_from = std::max(oldest_held(window), end - std::min<std::uint64_t>(end, HISTORY));
    if (counting_ && counted_.offset < keep_from) count_to(counted_, keep_from, window);
    unsigned char kept[HISTORY];
    std::size_t kept_len = 0;
    for (std::uint64_t at = keep_from; at < end; ++at) kept[kept_len++] = byte_at(at, window);
    std::copy(kept, kept + kept_len, history_);
    history_len_ = kept_len;
    history_end_ = end;
}

void LineLocator::count_before(const sys::File& file, const Window& window) {
    if (counting_ || !enabled_ || !file.is_open()) return;
    counted_ = LineCount{};
    unsigned char chunk[16384];
    const std::uint64_t stop = oldest_held(window);
    while (counted_.offset < stop) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, stop - counted_.offset));
        const long long n = sys::read_at(file, counted_.offset, chunk, want);
        if (n > 0) {
            counted_.add(chunk, static_cast<std::size_t>(n));
        } else {
            // A file that can no longer be read back counts no more line ends.
            counted_.offset += want;
        }
    }
    counted_.offset = stop;
    counting_ = true;
}

std::uint64_t LineLocator::back(std::uint64_t offset, int chars, const Window& window) const {
    expect(chars >= 0 && 2 * static_cast<std::size_t>(chars) <= reach_);
    const std::uint64_t lowest = oldest_held(window);
    for (; chars > 0 && offset > lowest; --chars) {
        --offset;
        if (byte_at(offset, window) == LF && offset > lowest && byte_at(offset - 1, window) == CR) --offset;
    }
    return offset;
}

Location LineLocator::locate(std::uint64_t offset, const sys::File& file, const Window& window) {
    count_before(file, window);
    // Everything before counted_ has been counted away, and nothing past the
    // window has been read.
    expect(offset >= counted_.offset && offset <= window.end());
    // What lies between the counted offset and this place is counted once,
    // but for the reach left for the next question.
    if (offset > counted_.offset + reach_) count_to(counted_, offset - reach_, window);
    LineCount here = counted_;
    count_to(here, offset, window);
    return Location{here.lines + 1, offset - here.line_start + 1};
}

Location LineLocator::end_location(std::uint64_t end, const sys::File& file, const Window& window) {
    count_before(file, window);
    const std::uint64_t lowest = std::max(oldest_held(window), counted_.offset);
    if (end > lowest && byte_at(end - 1, window) == LF) {
        --end;
        if (end > lowest && byte_at(end - 1, window) == CR) --end;
    }
    return locate(end, file, window);
}

}  // namespace zumarok
