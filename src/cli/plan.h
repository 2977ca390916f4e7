// What the command line decides for a run, settled before any file is
// opened; and the input file that the run's passes read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/conversion.h"
#include "cli/cli.h"
#include "console/console.h"
#include "input/source.h"
#include "output/upload.h"

namespace zumarok {

struct Plan {
    // The conversion's settings; the format is the named one, or Intel HEX
    // until the input's first character settles it.
    Conversion conversion;
    std::optional<InputFormat> named_format;
    std::string input_name;
    // The three other arguments as given; each is converted at its step of
    // the run, which tells what is wrong with it there.
    std::string device_text;
    std::string start_text;
    std::string size_text;
    bool auto_start = false;
    bool auto_size = false;
    // The image's file as named, before any bank's or lane's part.
    std::string output_name;
    // The chips the image goes into, and whether any fault fails the run.
    ChipSet chips;
    bool strict = false;
    // The emulator the image is sent to once its file is in place.
    std::optional<UploadRequest> upload;
    // The most that one read of a file asks for.
    std::size_t buffer_size = DEFAULT_BUFFER_SIZE;

    // Whether the chips give the image's size: with --chip, unless the
    // image is mirrored in them.
    bool sized_by_chips() const { return chips.chip != nullptr && !chips.mirror; }
    // Whether the size pre-scan runs: for an automatic size the chips do
    // not give.
    bool scans_size() const { return auto_size && !sized_by_chips(); }
    // Whether the run reads the input more than once: the size pre-scan, or
    // the silent pass for an automatic start, comes before the build.
    bool several_passes() const { return auto_start || auto_size; }
};

// The plan of the options and the four arguments.
Plan make_plan(const Options& options, std::size_t buffer_size);

// The input of a run: the file as named, or the copy of a pipe that the
// run reads more than once, and the one stream that each pass reads it
// through in turn. The copy goes with the object.
class Input {
public:
    explicit Input(const Plan& plan);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Opens the input for the first pass and settles its format: the one
    // the plan names, else the one its first character names. A pipe that
    // the run reads more than once is copied as the first pass reads it;
    // the later pass reads the copy, then what is left of the pipe. The
    // standard input is named "-". A failure is kept for `tell_failure` and
    // `open_pass` to tell.
    void begin();
    InputFormat format() const { return format_; }
    // Says on `console` why the input could not be had, where it could not.
    // False then.
    bool tell_failure(const Console& console) const;
    // Readies `stream()` for the next pass, at the input's start, its
    // finished message going to `diagnostics`: the first pass gets what
    // `begin` opened, the others open it again. False when it cannot be
    // had; with a console, after saying why there.
    bool open_pass(Diagnostics& diagnostics, const Console* console);
    InputStream& stream() { return stream_; }
    // What names the file as named, to tell that no output is the input.
    const sys::FileId& id() const { return id_; }

private:
    void fail(const sys::Failure& failure, bool reading);

    const Plan& plan_;
    InputStream stream_;
    // A pipe's copy, and the file it is written through.
    std::string copy_;
    sys::File copy_file_;
    InputFormat format_ = InputFormat::INTEL_HEX;
    bool failed_ = false;
    // Whether the failure was a read or write, not an open.
    bool failed_reading_ = false;
    sys::Failure failure_;
    bool first_ = true;
    sys::FileId id_;
};

}  // namespace zumarok
