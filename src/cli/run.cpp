#include <algorithm>
#include <cinttypes>
#include <optional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/report.h"
#include "image/image.h"
#include "output/output.h"
#include "sys/sys.h"

namespace zumarok {

namespace {

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;

// Spelt as the program has always printed them ("ADDRESSIN", "'A'IS"):
// scripts and users' notes match these lines.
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
    Run(const std::vector<std::string>& args, const Conversion& conversion_, const Console& console_,
        std::size_t buffer_size_)
        : console(console_),
          conversion(conversion_),
          buffer_size(buffer_size_),
          input_name(args[0]),
          device_text(args[1]),
          start_text(args[2]),
          size_text(args[3]),
          auto_start(is_automatic(start_text)),
          auto_size(is_automatic(size_text)),
          in(console_, buffer_size_) {}

    const Console& console;
    const Conversion conversion;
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
    PlacedBytes placed;
    InputStream in;
    Target output;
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
    if (run.conversion.i32hex)
        text.erase(0, std::min(text.find_first_not_of('0'), text.size() > 8 ? text.size() - 8 : 0));
    std::int32_t value = 0;
    if (!convert_hex(run, "FILE START ADDRESS", text, value)) return false;
    run.file_start = run.conversion.i32hex ? std::int64_t{static_cast<std::uint32_t>(value)} : value;
    return true;
}
bool convert_device(Run& run) { return convert_hex(run, "DEVICE ADDRESS", run.device_text, run.device_address); }

// The automatic size needs the device address and an explicit start before
// the pre-scan; they are converted again, with their line feeds, later on.
bool check_scan_arguments(Run& run) { return convert_device(run) && (run.auto_start || convert_start(run)); }

// The size pre-scan: walks the hex file for the span of its data
// addresses, with its messages, and gives the image size for the build;
// nothing after printing why it failed. With an automatic start it also
// sets the start from the file's lowest address.
std::optional<std::int64_t> scan_image_size(Run& run) {
    InputStream in(run.console, run.buffer_size);
    if (!in.open(run.input_name.c_str(), Mode::TEXT)) {
        run.console.error("CAN'T OPEN INPUT FILE: %s\n", run.input_name.c_str());
        return std::nullopt;
    }
    run.console.print("\nREADING FILE TO DETERMINE SIZE.");
    SpanScanner scanner;
    if (walk(in, run.console, scanner, run.conversion) != WalkResult::REACHED_END) return std::nullopt;

    run.console.print("INTEL HEX.");
    if (run.auto_start) run.file_start = automatic_start(scanner.span.low);
    const std::int64_t size = image_size_for(scanner.span, run.file_start, run.device_address);
    run.console.print("FILE SIZE=%" PRId64 ", or %sK.", size, format_kilobytes(size).c_str());
    return size;
}

bool determine_size(Run& run) {
    if (!run.auto_size) {
        run.image_size = parse_size_argument(run.size_text);
        return true;
    }
    const std::optional<std::int64_t> size = scan_image_size(run);
    // A span of 0 bytes fails as an unreadable file does, with its message.
    if (size && *size != 0) {
        run.image_size = *size;
        return true;
    }
    run.console.error("\nPROBLEM READING OR CAN'T OPEN INPUT FILE: %s\n", run.input_name.c_str());
    return false;
}

// The Image and a bit for each of its bytes, to tell which ones records
// placed.
bool allocate_image(Run& run) {
    if (run.image.allocate(run.image_size, run.conversion.fill) &&
        run.placed.allocate(static_cast<std::size_t>(run.image.size)))
        return true;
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
    const TargetStatus status = open_target(run.output_name.c_str(), run.in.id(), {}, run.output);
    if (status == TargetStatus::OPENED) return true;
    run.console.error("CAN'T OPEN TARGET FILE: %s\n", run.output_name.c_str());
    // A second line says why, where the reason is ours rather than the system's.
    if (status == TargetStatus::IS_INPUT) run.console.error("IT IS THE INPUT FILE: %s\n", run.input_name.c_str());
    if (status == TargetStatus::NOT_A_FILE) run.console.error("IT IS A DEVICE OR A PIPE, NOT A DISK FILE\n");
    return false;
}

// With an automatic start and an explicit size, the start comes from a
// silent pass over the whole file, so that every record is placed relative
// to the file's lowest address whatever order the records come in. A file
// that cannot be read as far as its end still gives what was found before.
void fix_automatic_start(Run& run) {
    if (!run.auto_start || run.auto_size) return;
    const Console silent;
    InputStream in(silent, run.buffer_size);
    SpanScanner scanner;
    if (in.open(run.input_name.c_str(), Mode::TEXT)) (void)walk(in, silent, scanner, run.conversion);
    run.file_start = automatic_start(scanner.span.low);
}

// Walks the hex file into the Image, then reports the addresses and any
// replaced data. Returns false when the walk failed; `clean` tells whether
// every record read had its right checksum.
bool build_image(Run& run, bool& clean) {
    run.console.print("\nZUMAROK.EXE REPORTS ADDRESSES OF OBJECT CODE.");
    ImageBuilder builder(run.image.span(), std::move(run.placed), run.file_start, run.device_address, run.conversion);
    const bool reached_end = walk(run.in, run.console, builder, run.conversion) == WalkResult::REACHED_END;
    if (reached_end) print_address_report(run.console, builder.ranges());
    print_replaced(run.console, run.input_name, builder.replaced());
    print_outside(run.console, run.input_name, builder.outside());
    run.in.close();
    clean = !builder.any_record_fault();
    return reached_end;
}

bool write_and_verify(Run& run) {
    const Written written = write_image(run.console, std::move(run.output.file), run.output_name.c_str(), run.image.span());
    const bool verified = verify_output(run.console, run.output_name.c_str(), run.image.size, written.sum, run.buffer_size);
    return written.ok && verified;
}

void print_usage(const Console& console) {
    for (const char* line : USAGE_LINES) console.error("%s", line);
}

void print_help(const Console& console) {
    for (const char* line : USAGE_LINES) console.print("%s", line);
    console.print("\nOPTIONS, BEFORE OR AMONG THE ARGUMENTS:");
    for (const std::string& line : option_help_lines()) console.print("%s", line.c_str());
}

}  // namespace

int run(const std::vector<std::string>& command_line, std::FILE* out, std::FILE* err, std::size_t buffer_size) {
    const Console console{out, err};
    Options options;
    std::string bad_option;
    if (!parse_options(command_line, options, bad_option)) {
        console.error("%s", bad_option.c_str());
        print_usage(console);
        return STATUS_FAILED;
    }
    if (options.action == Options::Action::HELP) {
        print_help(console);
        return STATUS_OK;
    }
    if (options.action == Options::Action::VERSION) {
        console.print("zumarok %s\n", ZUMAROK_VERSION);
        return STATUS_OK;
    }
    const std::vector<std::string>& args = options.args;
    if (args.size() != 4) {
        print_usage(console);
        return STATUS_FAILED;
    }
    console.print("%s", BANNER);

    Run run(args, options.conversion, console, buffer_size);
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
        discard_output(run.output.file);
        return STATUS_FAILED;
    }
    const bool verified = write_and_verify(run);
    return verified && clean ? STATUS_OK : STATUS_FAILED;
}

}  // namespace zumarok
