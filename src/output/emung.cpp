// The open Arduino-based EPROM emulator: a Nano that takes text commands
// ending in LF at 115200 baud, writes what it gets into the buffer RAM and
// answers some commands with a line. Its firmware has no checksum and no
// read-back, and waits for ever for bytes that were lost, so every reply
// has a time limit here.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "output/upload.h"

namespace zumarok {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr const char* HINT = "PRESS THE EMULATOR'S RESET OR RECONNECT IT, THEN RUN AGAIN\n";
// Every reply comes within this.
constexpr auto REPLY = seconds(2);
// A board that resets on the port's opening starts printing within this;
// one that does not prints nothing.
constexpr auto SILENT_BOARD = seconds(2);
// Boot lines come one after the other; a pause this long ends them.
constexpr auto BOOT_PAUSE = milliseconds(500);
// The firmware's own wait for missing bytes of a buffered frame, less a
// margin: an ACK that comes this long after the frame's last byte came
// after that wait.
constexpr auto LATE_ACK = milliseconds(900);
// A frame of the buffered command, which fills a 513-byte buffer at most;
// and what one direct transfer takes.
constexpr std::size_t BUFFERED_FRAME = 128;
constexpr std::size_t DIRECT_FRAME = 1024;

// The chip command for a part, and the parts the emulator knows.
struct ChipCommand {
    const char* part;
    std::size_t size;
    const char* command;
    // The first firmware 2.0rcN that knows the command.
    int since;
};
constexpr ChipCommand CHIP_COMMANDS[] = {
    {"2716", 2048, ":ini16", 1},     {"2732", 4096, ":ini32", 1},      {"2764", 8192, ":ini64", 1},
    {"28C64", 8192, ":iniE64", 7},   {"27128", 16384, ":ini128", 1},   {"27256", 32768, ":ini256", 1},
    {"28C256", 32768, ":iniE256", 6}, {"27512", 65536, ":ini512", 1},
};

// The command for the chips: the part --chip names, else the EPROM of the
// image's size.
const ChipCommand* chip_command(std::size_t size, const ChipSet& chips) {
    for (const ChipCommand& entry : CHIP_COMMANDS) {
        if (chips.chip != nullptr ? std::string(chips.chip->name) == entry.part
                                  : entry.size == size && entry.part[2] != 'C')
            return &entry;
    }
    return nullptr;
}

std::string emung_refusal(std::size_t size, const ChipSet& chips) {
    const ChipCommand* command = chip_command(size, chips);
    // Every part of 64K or less has its command, and --chip sizes the image.
    if (command != nullptr && command->size == size) return "";
    return "\nAN EPROM EMU NG TAKES 2K, 4K, 8K, 16K, 32K OR 64K; THIS IMAGE IS " + std::to_string(size) + " BYTES\n";
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The about line that the boot ends with and the sync command answers:
// "-> HW: v2.1, FW: 2.0rc12, SPI: 0, ...".
bool is_about(const std::string& line) { return starts_with(line, "-> HW: "); }

// The firmware version in an about line ("2.0rc12"), or empty.
std::string firmware_of(const std::string& about) {
    const std::size_t at = about.find("FW: ");
    if (at == std::string::npos) return "";
    const std::size_t end = about.find_first_of(", ", at + 4);
    return about.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
}

// The N of 2.0rcN; a later release than the 2.0 candidates counts as new
// as the newest, an older one (1.x) as 0.
int candidate_of(const std::string& firmware) {
    if (starts_with(firmware, "2.0rc")) {
        int n = 0;
        for (std::size_t k = 5; k < firmware.size() && firmware[k] >= '0' && firmware[k] <= '9' && n < 1000; ++k)
            n = n * 10 + (firmware[k] - '0');
        return n;
    }
    if (firmware.size() >= 2 && firmware[0] >= '2' && firmware[0] <= '9' && firmware[1] == '.') return 1000;
    return 0;
}

// Dots, which the firmware prints while it loads the buffer from its own
// memory at boot.
bool is_dots(const std::string& text) {
    return !text.empty() && text.find_first_not_of(". \r") == std::string::npos;
}

class Session {
public:
    Session(const Console& console, Link& link, const UploadRequest& request)
        : console_(console), link_(link), request_(request) {}

    bool wait_out_boot();
    bool sync();
    bool expect(const std::string& command, bool (*answers)(const std::string&));
    bool send_frames(std::span<const unsigned char> image, bool remap);
    const std::string& firmware() const { return firmware_; }
    int candidate() const { return candidate_of(firmware_); }

private:
    bool send_direct(std::uint32_t address, std::span<const unsigned char> bytes, std::size_t offset);
    bool send_buffered(std::uint32_t address, std::span<const unsigned char> bytes, std::size_t offset);
    void stopped_at(std::size_t offset) const {
        link_.end_progress();
        console_.error("\nEPROM EMU NG STOPPED ANSWERING AT OFFSET %llX\n%s", static_cast<unsigned long long>(offset), HINT);
    }

    const Console& console_;
    Link& link_;
    const UploadRequest& request_;
    std::string firmware_;
    std::string last_line_;
};

// Opening the port resets the board: its boot loader takes what comes in
// the first second or so, then the firmware prints its boot lines, the last
// of them the about line. A board that does not reset prints nothing.
bool Session::wait_out_boot() {
    const Clock::time_point start = Clock::now();
    const Clock::time_point limit = start + seconds(request_.wait_seconds);
    for (;;) {
        std::string line;
        bool over = false;
        while (link_.take_line(line)) over = over || is_about(line);
        if (over) break;
        const Clock::time_point pause_end = link_.heard() ? link_.last_byte() + BOOT_PAUSE : start + SILENT_BOARD;
        const Clock::time_point until = std::min(pause_end, limit);
        if (Clock::now() >= until) break;
        if (!link_.pump(until)) return false;
    }
    link_.drop();
    return true;
}

// Stops the emulation, which holds the target in reset, and learns the
// firmware from the about line that answers. Firmware 2.0rc4 and before
// knows the command as :dml. Where the board is still booting (loading its
// buffer, which prints dots), the about line that ends the boot answers
// nothing, and the command is sent again.
bool Session::sync() {
    for (const char* command : {":EMUOFF", ":dml"}) {
        const std::string text = std::string(command) + "\n";
        if (!link_.send(text)) return false;
        const Clock::time_point start = Clock::now();
        Clock::time_point until = start + REPLY;
        bool booting = false;
        int again = 0;
        for (;;) {
            std::string line;
            if (link_.read_line(line, until)) {
                if (is_about(line) && !booting) {
                    firmware_ = firmware_of(line);
                    return true;
                }
                if (is_about(line)) {
                    if (++again > 2 || !link_.send(text)) break;
                    booting = false;
                    until = Clock::now() + REPLY;
                    continue;
                }
                if (!starts_with(line, "-> ")) {
                    booting = true;
                    if (!line.empty()) last_line_ = line;
                }
                if (is_dots(line)) until = std::min(std::max(until, Clock::now() + REPLY), start + seconds(8));
                continue;
            }
            if (link_.gone()) return false;
            break;
        }
    }
    console_.error("\nNO EPROM EMU NG ANSWERS ON %s\n", link_.port().c_str());
    std::string said = last_line_;
    said.erase(std::remove_if(said.begin(), said.end(), [](char c) { return c < ' ' || c > '~'; }), said.end());
    if (!said.empty()) console_.error("WHAT CAME LAST WAS NOT ITS ANSWER: '%s'\n", said.substr(0, 60).c_str());
    console_.error("%s", HINT);
    return false;
}

// Sends `command` and waits for the line that answers it; the lines before
// it answer something else (the bus line that follows a sync) and are
// dropped.
bool Session::expect(const std::string& command, bool (*answers)(const std::string&)) {
    if (!link_.send(command + "\n")) return false;
    const Clock::time_point until = Clock::now() + REPLY;
    std::string line;
    while (link_.read_line(line, until))
        if (answers(line)) return true;
    if (!link_.gone()) console_.error("\nEPROM EMU NG DID NOT ANSWER %s\n%s", command.c_str(), HINT);
    return false;
}

// Writes the bytes straight into the buffer RAM (firmware 2.0rc8 on):
// ":DIR", then the address and the count, each ending in LF, of which the
// firmware drops the one byte after the count, then the bytes. It answers
// ">" at the command and ">" when it has every byte; one byte lost leaves
// it waiting for ever.
bool Session::send_direct(std::uint32_t address, std::span<const unsigned char> bytes, std::size_t offset) {
    std::string frame = ":DIR\n" + std::to_string(address) + "\n" + std::to_string(bytes.size()) + "\n";
    frame.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t length = frame.size();
    if (!link_.send(frame)) return false;
    const Clock::time_point until = Clock::now() + link_.line_time(length) + REPLY;
    int answers = 0;
    std::string line;
    while (answers < 2 && link_.read_line(line, until))
        if (line == ">") ++answers;
    if (answers == 2) return true;
    if (!link_.gone()) stopped_at(offset);
    return false;
}

// Sends the bytes through the firmware's buffer (every firmware 2.0, and
// the one way that also saves them): ":SBN", the address and the count,
// then the bytes; "->in" answers the command and "ACK" the bytes. The
// firmware sends ACK once its wait of a second for more bytes ends, so an
// ACK that long after the frame's last byte means that bytes were lost.
bool Session::send_buffered(std::uint32_t address, std::span<const unsigned char> bytes, std::size_t offset) {
    std::string frame = ":SBN\n" + std::to_string(address) + "\n" + std::to_string(bytes.size()) + "\n";
    frame.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const Clock::time_point began = Clock::now();
    if (!link_.send(frame)) return false;
    // When the last byte left, as far as the line's speed tells.
    const Clock::time_point last = std::max(Clock::now(), began + link_.line_time(frame.size()));
    const Clock::time_point until = last + REPLY;
    bool in = false;
    std::string line;
    while (link_.read_line(line, until)) {
        if (line == "->in") in = true;
        if (line != "ACK" || !in) continue;
        if (Clock::now() - last < LATE_ACK) return true;
        link_.end_progress();
        console_.error("\nEPROM EMU NG LOST BYTES OF THE FRAME AT OFFSET %llX\nRUN AGAIN\n", static_cast<unsigned long long>(offset));
        return false;
    }
    if (!link_.gone()) stopped_at(offset);
    return false;
}

// Every frame of the image, holes and fill too, so that the buffer holds
// the image file's bytes and nothing of what an earlier upload left. A
// 28C256 takes its 4000-7FFF at the emulator's 8000-BFFF: its pin 1 is
// A14 where a 27512's is A15.
bool Session::send_frames(std::span<const unsigned char> image, bool remap) {
    const bool direct = candidate() >= 8 && !request_.save;
    const std::size_t frame = direct ? DIRECT_FRAME : BUFFERED_FRAME;
    for (std::size_t offset = 0; offset < image.size(); offset += frame) {
        const std::span<const unsigned char> bytes = image.subspan(offset, std::min(frame, image.size() - offset));
        const auto address = static_cast<std::uint32_t>(remap && offset >= 0x4000 ? offset + 0x4000 : offset);
        if (!(direct ? send_direct(address, bytes, offset) : send_buffered(address, bytes, offset))) return false;
        link_.progress(offset + bytes.size(), image.size());
    }
    return true;
}

bool emung_send(const Console& console, Link& link, std::span<const unsigned char> image, const ChipSet& chips,
                const UploadRequest& request) {
    Session session(console, link, request);
    if (!session.wait_out_boot() || !session.sync()) return false;
    const int candidate = session.candidate();
    const ChipCommand* chip = chip_command(image.size(), chips);
    if (candidate < 1 || candidate < chip->since) {
        console.error("\nTHE EPROM EMU NG ON %s HAS FIRMWARE %s; %s NEEDS 2.0rc%d OR LATER\n", link.port().c_str(),
                      session.firmware().empty() ? "OF NO VERSION" : session.firmware().c_str(),
                      candidate < 1 ? "SENDING" : chip->part, std::max(1, chip->since));
        return false;
    }
    const Clock::time_point start = Clock::now();
    const bool sent =
        session.expect(request.save ? ":iniSPI1" : ":iniSPI0",
                       request.save ? [](const std::string& line) { return line == "-> SPI save ON"; }
                                    : [](const std::string& line) { return line == "-> SPI save OFF"; }) &&
        link.send(std::string(":ini512\n")) && session.send_frames(image, std::string(chip->part) == "28C256") &&
        link.send(std::string(chip->command) + "\n") &&
        session.expect(":EMUON", [](const std::string& line) { return starts_with(line, "-> Emulator Running"); });
    if (!sent) return false;
    link.end_progress();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    console.print("\nSENT TO EPROM EMU NG ON %s (FW %s): %llu BYTES IN %.1f S; IT CANNOT BE READ BACK\n",
                  link.port().c_str(), session.firmware().c_str(), static_cast<unsigned long long>(image.size()), took);
    return true;
}

}  // namespace

const DeviceKind EMUNG_DEVICE{"emung", "EPROM EMU NG", HINT, 115200, true, true, false, emung_refusal, emung_send};

}  // namespace zumarok
