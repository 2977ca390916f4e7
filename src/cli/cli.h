// Command line and run control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/conversion.h"
#include "base/paths.h"
#include "output/chipset.h"
#include "output/layout.h"
#include "output/upload.h"
#include "input/reader.h"
#include "sys/sys.h"

namespace zumarok {

// Sizes of at most this many are counted in units of 1024 bytes.
constexpr std::int64_t K_SIZE_LIMIT = 512;

// The output size argument as a byte count: optional blanks, an optional
// sign, decimal digits and at most one K or M (either case). With K the
// number counts in units of 1024, with M in units of 1048576; with neither,
// a number up to K_SIZE_LIMIT counts in K and a larger one in bytes. Any
// other text gives no value. A number too large for 32 bits comes back as a
// value outside the 32-bit range instead of wrapping.
std::optional<std::int64_t> parse_size_argument(const std::string& text);

// A hex argument of at most eight digits, upper or lower case; the empty text
// is 0, and eight digits from 80000000 up are negative. Any other text gives
// no value; the caller says why.
std::optional<std::int32_t> parse_hex_argument(const std::string& text);


// The output path for `input_name`: its directory part as given, then the
// file name up to the first '.' or its eighth character, then ".bin". The
// characters of a UTF-8 name are counted, never its bytes, and none is
// split; a name that is not valid UTF-8 is counted in bytes.
std::string make_output_name(const std::string& input_name, PathStyle style = NATIVE_PATHS);

// What a command line asks for: an action, the conversion's settings and
// the four arguments. Without options, a run is the four-argument command
// as it always was.
struct Options {
    // In rising precedence: --help wins over --version, which wins over a
    // conversion.
    enum class Action { CONVERT, VERSION, HELP };
    Action action = Action::CONVERT;
    Conversion conversion;
    // The image file's name as given, instead of the one made from the
    // input's.
    std::optional<std::string> output;
    // The input format that --format names; without it the input's first
    // character tells.
    std::optional<InputFormat> format;
    // The chips the image goes into.
    ChipSet chips;
    // --strict: any fault in the input, any byte outside the image and any
    // data that replaces earlier data fails the run before anything is
    // replaced.
    bool strict = false;
    // Whether --lane-width was given, which only --lanes can use, and
    // --base, which only a binary input can.
    bool lane_width_given = false;
    bool base_given = false;
    // --upload and the options that go with it; whether --upload, and
    // each of the options that need it, were given.
    UploadRequest upload;
    bool upload_given = false;
    bool upload_wait_given = false;
    bool upload_reset_given = false;
    // The arguments that are not options, in their order.
    std::vector<std::string> args;

    bool operator==(const Options&) const = default;
};

// Takes the options out of `command_line`: every argument that begins with
// "--", and -o, wherever it stands, up to a lone "--", which ends them. Returns
// false with `error` set to the line that names the first bad option and
// why.
bool parse_options(const std::vector<std::string>& command_line, Options& options, std::string& error);

// The options as --help lists them, a line or two each, every line
// beginning with a line feed.
std::vector<std::string> option_help_lines();

// The usage, on standard error, for a command line that is not one.
void print_usage(const Console& console);
// What --help prints on standard output: the usage, the rules of the
// arguments and the output name, the options and the exit statuses.
void print_help(const Console& console);

// One whole run of the program with `args` (options and the four arguments,
// without the program name), its messages on `out` and `err`. Returns the exit status:
// 0 for --help, --version, and an image written, verified and put in place
// from input without faults; 1 otherwise.
int run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
        std::size_t buffer_size = DEFAULT_BUFFER_SIZE);

}  // namespace zumarok
