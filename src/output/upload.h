// Sending a verified image to an EPROM emulator on a serial line. The image
// file is written and verified first, as without a device; only then is the
// port opened (which resets some boards) and the image sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "console/console.h"
#include "output/chipset.h"
#include "output/output.h"
#include "sys/sys.h"

namespace zumarok {

// What --upload and the options after it ask for.
struct UploadRequest {
    // The device's name as --upload gives it ("emung"), and the port.
    std::string device;
    std::string port;
    // --upload-wait: the longest wait for a board's boot lines.
    int wait_seconds = 4;
    // --upload-save: the board also keeps the image in its own memory.
    bool save = false;
    // --upload-reset: the target's reset pulse in ms, negative for active
    // low, 0 for none.
    int reset_ms = -200;
    bool operator==(const UploadRequest&) const = default;
};

// The request that "DEVICE:PORT" names, or none for a device that is not
// known or an empty port.
std::optional<UploadRequest> parse_upload(const std::string& value);

using Clock = std::chrono::steady_clock;

// A serial line to a device, read as lines of text or as bytes, every wait
// with its own limit. Shows on a terminal how far a transfer has come.
class Link {
public:
    // `hint` says what to do when the device stops taking bytes or goes.
    Link(const Console& console, std::string port, std::string device_name, const char* hint);
    // Opens the port at `baud`; false after saying why.
    bool open(unsigned baud);
    const std::string& port() const { return port_; }
    unsigned baud() const { return baud_; }

    // Takes what comes until `until`, returning as soon as anything came.
    // False when the device went away (after saying so).
    bool pump(Clock::time_point until);
    // A whole line of what came, without its CR and LF, or false.
    bool take_line(std::string& line);
    // What came that no line end closes yet.
    const std::string& partial() const { return buffer_; }
    // When the last byte came, and whether any came at all.
    Clock::time_point last_byte() const { return last_byte_; }
    bool heard() const { return heard_; }
    // Forgets what came and was not taken.
    void drop() { buffer_.clear(); }
    // Waits until `until` for a line; false at the time limit or when the
    // device went away (`gone`).
    bool read_line(std::string& line, Clock::time_point until);
    // Reads exactly `size` bytes before `until`: false when they did not all
    // come.
    bool read_bytes(std::span<unsigned char> bytes, Clock::time_point until);
    bool gone() const { return gone_; }

    // Sends `bytes` within a time limit that the line's speed allows them,
    // and more; false after saying why.
    bool send(std::span<const unsigned char> bytes);
    bool send(const std::string& text);
    // How long the line takes for `count` bytes of 10 bits.
    Clock::duration line_time(std::size_t count) const;

    // Shows that `sent` of `total` bytes have gone, on a terminal only.
    void progress(std::size_t sent, std::size_t total);
    // Takes the progress line away again.
    void end_progress();

private:
    const Console& console_;
    std::string port_;
    std::string device_name_;
    const char* hint_;
    unsigned baud_ = 0;
    sys::SerialPort serial_;
    std::string buffer_;
    Clock::time_point last_byte_{};
    bool heard_ = false;
    bool gone_ = false;
    // The progress line: whether it is shown, since when, and when it was
    // last rewritten.
    bool terminal_ = false;
    bool shown_ = false;
    Clock::time_point progress_start_{};
    Clock::time_point progress_drawn_{};
};

// What one kind of device does with an image.
struct DeviceKind {
    // As --upload names it, and as the messages do.
    const char* name;
    const char* shown;
    // What the user does when it stops answering.
    const char* hint;
    unsigned baud;
    // Which of the devices' own options it takes: --upload-wait (it boots
    // when its port opens), --upload-save, --upload-reset.
    bool waits;
    bool saves;
    bool resets;
    // Why an image of `size` bytes for `chips` cannot go to the device,
    // or empty where it can. Asked before the port is opened.
    std::string (*refusal)(std::size_t size, const ChipSet& chips);
    // Sends `image` over `link`, opened, and says how it went. False after
    // saying why.
    bool (*send)(const Console& console, Link& link, std::span<const unsigned char> image, const ChipSet& chips,
                 const UploadRequest& request);
};

// The kind of device `name` names, or null.
const DeviceKind* find_device(const std::string& name);
// The first kind of device that takes the option `takes` stands for.
const DeviceKind& device_taking(bool DeviceKind::*takes);

// The image's files, and then the device: `files` written, verified and
// committed as without it, and only then the image sent. A device that
// cannot take the image's `size` bytes refuses it when the output opens.
std::unique_ptr<Output> make_upload(const Console& console, std::unique_ptr<Output> files, const UploadRequest& request,
                                    const ChipSet& chips, std::size_t size);

// The two devices.
extern const DeviceKind EMUNG_DEVICE;
extern const DeviceKind MEMSIM2_DEVICE;

}  // namespace zumarok
