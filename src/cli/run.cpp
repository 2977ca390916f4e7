#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "image/image.h"
#include "output/output.h"
#include "sys/sys.h"

namespace zumarok {

namespace {

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;

const char* const USAGE_LINES[] = {
    "\nZUMAROK CONVERTS INTEL HEX FILES TO BINARY FILES.",
    "\nUSAGE: zumarok <INPUT FILE><DEVICE TO ADDRESS> <FILE START ADDRESS> <OUTPUT FILE SIZE>",
    "\n<INPUT FILE> IS THE HEX FILE NAME.",
    "\n<DEVICE TO ADDRESS> IS THE START BUFFER ADDRESSIN RAM. NORMALLY 0.",
    "\n<FILE START ADDRESS> ADDRESS TO BE DOWNLOADED. 'A'IS AUTO.",
    "\n<OUTPUT FILE SIZE> BINARY SIZE VALUE OF OUTPUT FILE. 'A' IS AUTO.",
    "\nOUTPUT BINARY FILE IS SAVED AS <INPUT FILE>.BIN",
};

// The version tells which build made an image.
const char* const BANNER =
    "\nZUMAROK " ZUMAROK_VERSION " INTEL HEX TO BINARY IMAGE CONVERTER FOR EPROM EMULATOR SUPPORT.";

bool is_automatic(const std::string& text) { return !text.empty() && (text[0] == 'A' || text[0] == 'a'); }

// The settings and resources of one run.
struct Run {
    Run(const std::vector<std::string>& args, const Settings& settings_, const Console& console_,
        std::size_t buffer_size_)
        : console(console_),
          settings(settings_),
          buffer_size(buffer_size_),
          input_name(args[0]),
          device_text(args[1]),
          start_text(args[2]),
          size_text(args[3]),
          auto_start(is_automatic(start_text)),
          auto_size(is_automatic(size_text)),
          in(console_, buffer_size_) {}

    const Console& console;
    const Settings settings;
    const std::size_t buffer_size;
    const std::string input_name;
    const std::string device_text;
    const std::string start_text;
    const std::string size_text;
    const bool auto_start;
    const bool auto_size;

    std::int32_t device_address = 0;
    // A signed 32-bit value, or with --i32hex an unsigned one.
    std::int64_t file_start = 0;
    std::int64_t image_size = 0;
    std::string output_name;
    Image image;
    InputStream in;
    sys::File output;
};

// Converts a hex argument, or says on standard error why it cannot.
bool convert_hex(const Run& run, const char* what, const std::string& text, std::int32_t& value) {
    std::optional<std::int32_t> parsed = parse_hex_argument(text);
    if (!parsed) {
        run.console.error("\n%s IS NOT A HEX NUMBER OF AT MOST 8 DIGITS: %s\n", what, text.c_str());
        return false;
    }
    value = *parsed;
    return true;
}

bool convert_start(Run& run) {
    std::string text = run.start_text;
    // Unsigned 32 bits, and zeros before the eight digits are allowed, so
    // that a start from A0000000 up can be told from the automatic form.
    if (run.settings.i32hex)
        text.erase(0, std::min(text.find_first_not_of('0'), text.size() > 8 ? text.size() - 8 : 0));
    std::int32_t value = 0;
    if (!convert_hex(run, "FILE START ADDRESS", text, value)) return false;
    run.file_start = run.settings.i32hex ? std::int64_t{static_cast<std::uint32_t>(value)} : value;
    return true;
}
bool convert_device(Run& run) { return convert_hex(run, "DEVICE ADDRESS", run.device_text, run.device_address); }

// The automatic size needs the device address and an explicit start before
// the pre-scan; they are converted again, with their line feeds, later on.
bool check_scan_arguments(Run& run) { return convert_device(run) && (run.auto_start || convert_start(run)); }

bool determine_size(Run& run) {
    if (!run.auto_size) {
        run.image_size = parse_size_argument(run.size_text);
        return true;
    }
    run.image_size = scan_image_size(run.console, run.input_name.c_str(), run.buffer_size, run.device_address,
                                     run.auto_start, run.file_start, run.settings.i32hex);
    if (run.image_size != 0) return true;
    run.console.error("\nPROBLEM READING OR CAN'T OPEN INPUT FILE: %s\n", run.input_name.c_str());
    return false;
}

bool allocate_image(Run& run) {
    if (run.image.allocate(run.image_size, run.settings.fill)) return true;
    run.console.print("\nINSUFFICIENT MEMORY");
    return false;
}

// Each conversion of a hex argument starts a new line, valid or not.
bool start_line_and_convert(Run& run, bool (*convert)(Run&)) {
    run.console.print("\n");
    return convert(run);
}

bool open_input(Run& run) {
    if (run.in.open(run.input_name.c_str(), Mode::TEXT)) return true;
    run.console.error("CAN'T OPEN INPUT FILE: %s\n", run.input_name.c_str());
    return false;
}

bool open_output(Run& run) {
    const TargetStatus status = open_target(run.output_name.c_str(), run.in, run.output);
    if (status == TargetStatus::OPENED) return true;
    run.console.error("CAN'T OPEN TARGET FILE: %s\n", run.output_name.c_str());
    // A second line says why, where the reason is ours rather than the system's.
    if (status == TargetStatus::IS_INPUT) run.console.error("IT IS THE INPUT FILE: %s\n", run.input_name.c_str());
    if (status == TargetStatus::NOT_A_FILE) run.console.error("IT IS A DEVICE OR A PIPE, NOT A DISK FILE\n");
    return false;
}

// With an automatic start and an explicit size, the start comes from a
// silent pass over the whole file, so that every record is placed relative
// to the file's lowest address whatever order the records come in.
void fix_automatic_start(Run& run) {
    if (!run.auto_start || run.auto_size) return;
    run.file_start =
        automatic_start(find_address_span(run.input_name.c_str(), run.buffer_size, run.settings.i32hex).low);
}

// Walks the hex file into the Image. Returns false when the walk failed;
// `clean` tells whether every record read had its right checksum.
bool build_image(Run& run, bool& clean) {
    run.console.print("\nZUMAROK.EXE REPORTS ADDRESSES OF OBJECT CODE.");
    ImageBuilder builder(run.in, run.console, run.image, run.file_start, run.device_address, run.settings.i32hex);
    const bool reached_end = walk(run.in, run.console, builder, run.settings.i32hex) == WalkResult::REACHED_END;
    builder.report_replaced();
    run.in.close();
    clean = !builder.checksum_failed();
    return reached_end;
}

bool write_and_verify(Run& run) {
    std::uint16_t data_sum = 0;
    const bool written = write_image(run.console, std::move(run.output), run.output_name.c_str(), run.image, data_sum);
    const bool verified =
        verify_output(run.console, run.output_name.c_str(), run.image.size, data_sum, run.buffer_size);
    return written && verified;
}

const char* const OPTION_LINES[] = {
    "\nOPTIONS, BEFORE OR AMONG THE ARGUMENTS:",
    "\n--i32hex    ALSO READ RECORD TYPES 03, 04 AND 05; ADDRESSES AND START ARE UNSIGNED 32-BIT.",
    "\n--fill=XX   FILL WHAT NO RECORD PLACES WITH THE HEX BYTE XX INSTEAD OF 00.",
    "\n--version   PRINT THE VERSION AND EXIT.",
    "\n--help      PRINT THIS TEXT AND EXIT.",
    "\n--          END THE OPTIONS: A FILE NAME THAT BEGINS WITH -- MAY FOLLOW.",
};

void print_usage(const Console& console) {
    for (const char* line : USAGE_LINES) console.error("%s", line);
}

void print_help(const Console& console) {
    for (const char* line : USAGE_LINES) console.print("%s", line);
    for (const char* line : OPTION_LINES) console.print("%s", line);
}

}  // namespace

int run(const std::vector<std::string>& command_line, std::FILE* out, std::FILE* err, std::size_t buffer_size) {
    const Console console{out, err};
    Settings settings;
    std::vector<std::string> args;
    std::string bad_option;
    if (!parse_options(command_line, settings, args, bad_option)) {
        console.error("%s", bad_option.c_str());
        print_usage(console);
        return STATUS_FAILED;
    }
    if (settings.help) {
        print_help(console);
        return STATUS_OK;
    }
    if (settings.version) {
        console.print("zumarok %s\n", ZUMAROK_VERSION);
        return STATUS_OK;
    }
    if (args.size() != 4) {
        print_usage(console);
        return STATUS_FAILED;
    }
    console.print("%s", BANNER);

    Run run(args, settings, console, buffer_size);
    if (run.auto_size && !check_scan_arguments(run)) return STATUS_FAILED;
    if (!determine_size(run)) return STATUS_FAILED;
    if (!allocate_image(run)) return STATUS_FAILED;
    if (!run.auto_start && !start_line_and_convert(run, convert_start)) return STATUS_FAILED;
    if (!open_input(run)) return STATUS_FAILED;
    run.output_name = make_output_name(run.input_name);
    if (!start_line_and_convert(run, convert_device)) return STATUS_FAILED;
    fix_automatic_start(run);
    if (!open_output(run)) return STATUS_FAILED;

    bool clean = true;
    if (!build_image(run, clean)) {
        // No image from an earlier run may stay behind.
        discard_output(run.output);
        return STATUS_FAILED;
    }
    const bool verified = write_and_verify(run);
    return verified && clean ? STATUS_OK : STATUS_FAILED;
}

}  // namespace zumarok
