// An EPROM emulator for parts from 2764 to 27040 on a USB serial line at
// 460800 baud. It takes 16-byte frames: one that sets the part and the
// target's reset, and one that announces the bytes that follow it; it
// echoes each frame, the data frame's once it has every byte.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/upload.h"

namespace zumarok {

namespace {

constexpr const char* HINT = "RECONNECT THE EMULATOR, THEN RUN AGAIN\n";
constexpr auto CONFIG_ECHO = std::chrono::seconds(2);
constexpr auto DATA_ECHO = std::chrono::seconds(15);
constexpr std::size_t FRAME = 16;
// Sent a piece at a time, to show how far it has come.
constexpr std::size_t PIECE = 4096;

// The part's letter in the set-up frame, by the bytes it holds: '0' for
// 8K, each letter after it twice the size, up to '6' for 512K; 0 for none.
char type_of(std::size_t size) {
    for (int type = 0; type <= 6; ++type)
        if (size == std::size_t{8192} << type) return static_cast<char>('0' + type);
    return 0;
}

// The smallest part, a 2764, also takes a 2K or 4K image, repeated.
std::size_t sent_size(std::size_t size) { return size == 2048 || size == 4096 ? 8192 : size; }

std::string memsim2_refusal(std::size_t size, const ChipSet& chips) {
    if (chips.chip != nullptr && chips.chip->width != 1)
        return std::string("\nA MEMSIM2 EMULATES 8-BIT PARTS; A ") + chips.chip->name + " IS 16-BIT\n";
    if (type_of(sent_size(size)) != 0) return "";
    return "\nA MEMSIM2 TAKES 2K, 4K, 8K, 16K, 32K, 64K, 128K, 256K OR 512K; THIS IMAGE IS " + std::to_string(size) +
           " BYTES\n";
}

// The frame as text, its CR and LF shown as such.
std::string shown_frame(const unsigned char* frame) {
    std::string text;
    for (std::size_t k = 0; k < FRAME; ++k) {
        const unsigned char c = frame[k];
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c >= ' ' && c <= '~') {
            text += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}

// Sends `frame`, then the `data` after it, and waits until `wait` for the
// echo, whose first 8 bytes must be the frame's. False after saying why.
bool exchange(const Console& console, Link& link, const std::string& frame, std::span<const unsigned char> data,
              Clock::duration wait) {
    if (!link.send(frame)) return false;
    for (std::size_t at = 0; at < data.size(); at += PIECE) {
        if (!link.send(data.subspan(at, std::min(PIECE, data.size() - at)))) return false;
        link.progress(at + std::min(PIECE, data.size() - at), data.size());
    }
    unsigned char echo[FRAME];
    if (!link.read_bytes(echo, Clock::now() + wait)) {
        if (link.gone()) return false;
        link.end_progress();
        console.error("\nNO MEMSIM2 ANSWERS ON %s TO %s\n%s", link.port().c_str(),
                      shown_frame(reinterpret_cast<const unsigned char*>(frame.data())).c_str(), HINT);
        return false;
    }
    if (std::equal(echo, echo + 8, frame.begin())) return true;
    link.end_progress();
    console.error("\nTHE MEMSIM2 ON %s ANSWERED %s TO %s\n%s", link.port().c_str(), shown_frame(echo).c_str(),
                  shown_frame(reinterpret_cast<const unsigned char*>(frame.data())).c_str(), HINT);
    return false;
}

bool memsim2_send(const Console& console, Link& link, std::span<const unsigned char> image, const ChipSet&,
                  const UploadRequest& request) {
    const std::size_t size = sent_size(image.size());
    std::vector<unsigned char> bytes(size);
    for (std::size_t at = 0; at < size; at += image.size()) std::copy(image.begin(), image.end(), bytes.begin() + at);
    const int reset = request.reset_ms;
    const char polarity = reset > 0 ? 'P' : reset < 0 ? 'N' : '0';
    // "MC", the part, the reset's polarity and its length in ms, 'D', then
    // what the open tools send after it.
    const unsigned pulse = static_cast<unsigned>(std::abs(reset)) % 1000u;
    std::string config = "MC";
    config += type_of(size);
    config += polarity;
    config += static_cast<char>('0' + pulse / 100);
    config += static_cast<char>('0' + pulse / 10 % 10);
    config += static_cast<char>('0' + pulse % 10);
    config += "DN000FF\r\n";
    // "MD", the size in K in four digits, then the same.
    std::string header = "MD" + std::string(4 - std::to_string(size / 1024).size(), '0') + std::to_string(size / 1024);
    header += "000000FF\r\n";
    const Clock::time_point start = Clock::now();
    if (!exchange(console, link, config, {}, CONFIG_ECHO) ||
        !exchange(console, link, header, bytes, link.line_time(size) + DATA_ECHO))
        return false;
    link.end_progress();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    console.print("\nSENT TO MEMSIM2 ON %s: %llu BYTES IN %.1f S\n", link.port().c_str(), static_cast<unsigned long long>(size), took);
    if (size != image.size())
        console.print("(THE %llu-BYTE IMAGE %llu TIMES, AS A 2764)\n", static_cast<unsigned long long>(image.size()),
                      static_cast<unsigned long long>(size / image.size()));
    return true;
}

}  // namespace

const DeviceKind MEMSIM2_DEVICE{"memsim2", "MEMSIM2", HINT, 460800, false, false, true, memsim2_refusal, memsim2_send};

}  // namespace zumarok
