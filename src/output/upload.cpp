// The serial link to a device, and the output that sends the image files'
// image to it once they are committed.
#include "output/upload.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zumarok {

// Splits at the first colon, so a port name may hold colons itself: "memsim2:a:b" gives device
// "memsim2" and port "a:b". Nothing after the colon, or a device that find_device doesn't know,
// gives nullopt, so a request from here can be looked up again without a null check.
std::optional<UploadRequest> parse_upload(const std::string& value) {
    const std::size_t colon = value.find(':');
    if (colon == std::string::npos || colon + 1 == value.size()) return std::nullopt;
    UploadRequest request;
    request.device = value.substr(0, colon);
    request.port = value.substr(colon + 1);
    if (find_device(request.device) == nullptr) return std::nullopt;
    return request;
}

namespace {
// Every kind of device, in the order the messages name them.
const DeviceKind* const DEVICES[] = {&EMUNG_DEVICE, &MEMSIM2_DEVICE};
}  // namespace

// Matches the whole name, case included; null when no kind has it.
const DeviceKind* find_device(const std::string& name) {
    for (const DeviceKind* kind : DEVICES)
        if (name == kind->name) return kind;
    return nullptr;
}

// `takes` picks which flag of DeviceKind to test. The first kind in DEVICES with it set wins, and
// the first entry stands in when none has it, so the reference is valid either way.
const DeviceKind& device_taking(bool DeviceKind::*takes) {
    for (const DeviceKind* kind : DEVICES)
        if (kind->*takes) return *kind;
    return *DEVICES[0];
}

Link::Link(const Console& console, std::string port, std::string device_name, const char* hint)
    : console_(console), port_(std::move(port)), device_name_(std::move(device_name)), hint_(hint) {}

bool Link::open(unsigned baud) {
    // Kept because line_time divides by it: send needs an open link.
    baud_ = baud;
    bool dtr = false;
    if (!serial_.open(port_, baud, dtr)) {
        console_.error("\nCAN'T OPEN SERIAL PORT: %s\n", port_.c_str());
        tell_why(console_, sys::last_failure());
        return false;
    }
    if (!dtr) console_.error("\nDTR COULD NOT BE ASSERTED ON %s; GOING ON WITHOUT IT\n", port_.c_str());
    terminal_ = sys::is_terminal(console_.err);
    return true;
}

// Does one read into buffer_, waiting no later than `until`. True means the link still stands, not
// that bytes came, so callers loop. A failed read sets gone_, and later calls return false without
// repeating the message.
bool Link::pump(Clock::time_point until) {
    if (gone_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    char chunk[512];
    // A deadline already past gives a negative wait, raised to 0. The cap of 60000 ms keeps the
    // value within an int; a longer wait takes several turns of the caller's loop.
    const long long got = serial_.read(chunk, sizeof chunk, static_cast<int>(std::clamp<long long>(left, 0, 60000)));
    if (got < 0) {
        gone_ = true;
        end_progress();
        console_.error("\n%s ON %s WENT AWAY\n", device_name_.c_str(), port_.c_str());
        tell_why(console_, sys::last_failure());
        console_.error("%s", hint_);
        return false;
    }
    if (got > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(got));
        last_byte_ = Clock::now();
        heard_ = true;
    }
    return true;
}

// Takes one line off the front of buffer_ and leaves the rest: "OK\r\nREADY" gives "OK" and keeps
// "READY". Without an LF, neither `line` nor the buffer changes.
bool Link::take_line(std::string& line) {
    const std::size_t end = buffer_.find('\n');
    if (end == std::string::npos) return false;
    line.assign(buffer_, 0, end);
    buffer_.erase(0, end + 1);
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    return true;
}

// Looks in the buffer before the clock, so a line already received is returned even after the
// deadline.
bool Link::read_line(std::string& line, Clock::time_point until) {
    for (;;) {
        if (take_line(line)) return true;
        if (Clock::now() >= until || !pump(until)) return false;
    }
}

// Fills `bytes` wholly or not at all: on false, what did arrive stays in buffer_, and bytes beyond
// those asked for wait there for the next read.
bool Link::read_bytes(std::span<unsigned char> bytes, Clock::time_point until) {
    while (buffer_.size() < bytes.size()) {
        if (Clock::now() >= until || !pump(until)) return false;
    }
    std::copy_n(buffer_.begin(), bytes.size(), bytes.begin());
    buffer_.erase(0, bytes.size());
    return true;
}

Clock::duration Link::line_time(std::size_t count) const {
    // Counts ten bit times a byte: 4096 bytes at 460800 baud take 88888 microseconds.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(count * 10'000'000ull / baud_));
}

bool Link::send(std::span<const unsigned char> bytes) {
    // Twice what the line needs, and a second more: a device that takes
    // nothing cannot hold the run.
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(2 * line_time(bytes.size())).count() + 1000;
    // For 4096 bytes at 460800 baud the limit is 177 + 1000 = 1177 ms.
    if (serial_.write(bytes.data(), bytes.size(), static_cast<int>(limit))) return true;
    end_progress();
    console_.error("\nCAN'T SEND TO %s ON %s\n", device_name_.c_str(), port_.c_str());
    tell_why(console_, sys::last_failure());
    console_.error("%s", hint_);
    return false;
}

bool Link::send(const std::string& text) {
    return send(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

void Link::progress(std::size_t sent, std::size_t total) {
    if (!terminal_) return;
    const Clock::time_point now = Clock::now();
    if (!shown_) {
        shown_ = true;
        // The rate is measured from this first draw, where the elapsed time is 0; hence the guard
        // on the division below.
        progress_start_ = now;
    } else if (sent < total && now - progress_drawn_ < std::chrono::milliseconds(100)) {
        return;
    }
    progress_drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - progress_start_).count();
    const double rate = seconds > 0 ? static_cast<double>(sent) / 1024.0 / seconds : 0.0;
    if (console_.out != nullptr) std::fflush(console_.out);
    // The spaces at the end cover what a longer line before it left behind.
    std::fprintf(console_.err, "\rSENDING TO %s: %llu OF %llu BYTES, %.1f K/S   ", device_name_.c_str(),
                 static_cast<unsigned long long>(sent), static_cast<unsigned long long>(total),
                 rate);
    std::fflush(console_.err);
}

// Blanks the progress line so that a message doesn't run into it. Does nothing when no line is
// shown, so it can be called on every way out; the next progress starts its clock afresh.
void Link::end_progress() {
    if (!shown_) return;
    shown_ = false;
    std::fprintf(console_.err, "\r%*s\r", 70, "");
    std::fflush(console_.err);
}

namespace {

// The files, then the device.
class Upload final : public Output {
public:
    // `request.device` must name a known kind, as parse_upload ensures: the result of find_device
    // is dereferenced unchecked.
    Upload(const Console& console, std::unique_ptr<Output> files, const UploadRequest& request, const ChipSet& chips,
           std::size_t size)
        : console_(console), files_(std::move(files)), request_(request), chips_(chips), size_(size),
          kind_(*find_device(request.device)) {}

    bool open(const sys::FileId& input, const std::string& input_name) override {
        // Opening the port resets some boards and stops their target, so
        // an image the device cannot take is refused before.
        const std::string refusal = kind_.refusal(size_, chips_);
        if (!refusal.empty()) {
            console_.error("%s", refusal.c_str());
            return false;
        }
        return files_->open(input, input_name);
    }
    bool write(std::span<unsigned char> image) override {
        // The files' bytes, once laid out, are what the device gets.
        image_ = image;
        return files_->write(image);
    }
    // The files go first, and if they fail the port is never opened. If the device fails after
    // that, the result is false but the files stay committed.
    bool commit() override {
        if (!files_->commit()) return false;
        committed_ = true;
        if (held_) {
            console_.error("\nNOTHING WAS SENT TO THE %s: THE INPUT FILE HAS FAULTS\n", kind_.shown);
            // True because the files are in place; only the sending was held back.
            return true;
        }
        // Must follow committed_ = true, by which unchanged() chooses its words: an interrupt from
        // here on has to say that the file is written.
        sys::set_interrupt_words("\nINTERRUPTED: " + unchanged() + "\n");
        Link link(console_, request_.port, kind_.shown, kind_.hint);
        const bool sent = link.open(kind_.baud) && kind_.send(console_, link, image_, chips_, request_);
        link.end_progress();
        return sent;
    }
    std::string unchanged() const override {
        if (!committed_) return files_->unchanged();
        // Names the first file only, so names() must not be empty.
        return "THE IMAGE FILE " + files_->names()[0] + " IS WRITTEN AND VERIFIED; THE " + kind_.shown +
               " DID NOT TAKE IT WHOLE";
    }
    std::vector<std::string> names() const override { return files_->names(); }
    void hold_back() override { held_ = true; }

private:
    const Console& console_;
    std::unique_ptr<Output> files_;
    const UploadRequest request_;
    const ChipSet chips_;
    const std::size_t size_;
    const DeviceKind& kind_;
    std::span<unsigned char> image_;
    bool committed_ = false;
    bool held_ = false;
};

}  // namespace

std::unique_ptr<Output> make_upload(const Console& console, std::unique_ptr<Output> files, const UploadRequest& request,
                                    const ChipSet& chips, std::size_t size) {
    return std::make_unique<Upload>(console, std::move(files), request, chips, size);
}

}  // namespace zumarok
