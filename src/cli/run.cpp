#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "cli/report.h"
#include "image/image.h"
#include "output/layout.h"
#include "output/output.h"
#include "sys/sys.h"

namespace zumarok {

namespace {

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;

// The version tells which build made an image.
const char* const BANNER =
    "\nZUMAROK " ZUMAROK_VERSION " INTEL HEX TO BINARY IMAGE CONVERTER FOR EPROM EMULATOR SUPPORT.";

bool is_automatic(const std::string& text) { return !text.empty() && (text[0] == 'A' || text[0] == 'a'); }

// The settings and resources of one run.
struct Run {
    Run(const Options& options, const Console& console_, std::size_t buffer_size_)
        : console(console_),
          conversion(options.conversion),
          buffer_size(buffer_size_),
          input_name(options.args[0]),
          device_text(options.args[1]),
          start_text(options.args[2]),
          size_text(options.args[3]),
          auto_start(is_automatic(start_text)),
          auto_size(is_automatic(size_text)),
          output_name(options.output ? *options.output : make_output_name(input_name)),
          hex_path(input_name),
          in(console_, buffer_size_) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() {
        in.close();
        if (spool.empty()) return;
        (void)sys::remove(spool.c_str());
        sys::forget_on_interrupt(spool);
    }

    const Console& console;
    const Conversion conversion;
    const std::size_t buffer_size;
    const std::string input_name;
    const std::string device_text;
    const std::string start_text;
    const std::string size_text;
    const bool auto_start;
    const bool auto_size;
    const std::string output_name;

    std::int32_t device_address = 0;
    // A signed 32-bit value, or with --i32hex an unsigned one.
    std::int64_t file_start = 0;
    std::int64_t image_size = 0;
    // What the passes over the hex file read: the file itself, or the copy
    // of a pipe, in `spool`.
    std::string hex_path;
    std::string spool;
    bool hex_checked = false;
    Image image;
    PlacedBytes placed;
    InputStream in;
    // The image's file, or one file for each lane.
    std::vector<std::unique_ptr<Target>> outputs;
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

// A start that begins with A is the automatic start, also where it reads
// as an address of two or more hex digits (A000 is a common ROM address):
// such a start is told how the address is written, with a 0 before it.
void hint_automatic_start(const Run& run) {
    const std::string& text = run.start_text;
    if (!run.auto_start || text.size() < 2) return;
    if (!run.conversion.i32hex && text.size() > 7) return;
    if (text.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return;
    run.console.error("\nFILE START %s IS TAKEN AS AUTOMATIC; FOR THE ADDRESS WRITE 0%s\n", text.c_str(),
                      text.c_str());
}

// The automatic size needs the device address and an explicit start before
// the pre-scan; they are converted again, with their line feeds, later on.
bool check_scan_arguments(Run& run) { return convert_device(run) && (run.auto_start || convert_start(run)); }

// Says on standard error why a file could not be had, where the system or
// we know.
void tell_why(const Run& run, const sys::Failure& failure) {
    const std::string why = sys::describe(failure);
    if (!why.empty()) run.console.error("%s\n", why.c_str());
}

// Copies the pipe `from` whole into a new temporary file, which the passes
// then read. False, with sys::last_failure() saying why, when it cannot.
bool spool_pipe(Run& run, const sys::File& from) {
    std::string path;
    sys::File copy = sys::create_new(sys::temp_folder() + "zumarok-input-", path);
    if (!copy.is_open()) return false;
    run.spool = path;
    std::vector<unsigned char> chunk(DEFAULT_BUFFER_SIZE);
    for (long long n; (n = sys::read(from, chunk.data(), chunk.size())) > 0;)
        if (!sys::write_all(copy, chunk.data(), static_cast<std::size_t>(n))) return false;
    if (!copy.close()) return false;
    run.hex_path = path;
    return true;
}

// Opens the hex file for one pass into `in`. A pipe cannot be read twice:
// where the run reads the file more than once, the first pass takes a copy
// of it, and every pass reads that. Prints why when it cannot be opened.
bool open_hex(Run& run, InputStream& in) {
    if (!run.hex_checked && (run.auto_start || run.auto_size)) {
        run.hex_checked = true;
        const sys::File file = sys::open_read(run.input_name.c_str());
        sys::FileInfo info;
        if (file.is_open() && sys::identify(file, info) && info.kind == sys::Kind::PIPE && !spool_pipe(run, file)) {
            run.console.error("CAN'T OPEN INPUT FILE: %s\n", run.input_name.c_str());
            tell_why(run, sys::last_failure());
            return false;
        }
    }
    if (in.open(run.hex_path.c_str(), Mode::TEXT, run.input_name)) return true;
    run.console.error("CAN'T OPEN INPUT FILE: %s\n", run.input_name.c_str());
    tell_why(run, in.failure());
    return false;
}

// The size pre-scan: walks the hex file for the span of its data
// addresses, with its messages, and gives the image size for the build;
// nothing after printing why it failed. With an automatic start it also
// sets the start from the file's lowest address.
std::optional<std::int64_t> scan_image_size(Run& run) {
    InputStream in(run.console, run.buffer_size);
    if (!open_hex(run, in)) return std::nullopt;
    run.console.print("\nREADING FILE TO DETERMINE SIZE.");
    SpanScanner scanner;
    if (walk(in, run.console, scanner, run.conversion) != WalkResult::REACHED_END) return std::nullopt;

    run.console.print("INTEL HEX.");
    if (run.auto_start) run.file_start = automatic_start(scanner.span.low);
    std::int64_t size = image_size_for(scanner.span, run.file_start, run.device_address);
    // Rounded up to what the lanes and the swap take whole.
    const int multiple = run.conversion.size_multiple();
    if (size > 0) size = (size + multiple - 1) / multiple * multiple;
    run.console.print("FILE SIZE=%" PRId64 ", or %sK.", size, format_kilobytes(size).c_str());
    return size;
}

bool determine_size(Run& run) {
    if (!run.auto_size) {
        const std::optional<std::int64_t> size = parse_size_argument(run.size_text);
        if (!size) {
            run.console.error("\nOUTPUT FILE SIZE IS NOT A DECIMAL NUMBER OF BYTES, K OR M: %s\n",
                              run.size_text.c_str());
            return false;
        }
        const int multiple = run.conversion.size_multiple();
        if (*size % multiple != 0) {
            run.console.error("\nOUTPUT FILE SIZE %lld IS NOT A MULTIPLE OF %d\n", static_cast<long long>(*size),
                              multiple);
            return false;
        }
        run.image_size = *size;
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
// placed. An image too large for any run says how large it would be.
bool allocate_image(Run& run) {
    const long long largest = run.conversion.max_image_size();
    if (run.image.allocate(run.image_size, run.conversion.fill, largest) &&
        run.placed.allocate(static_cast<std::size_t>(run.image.size)))
        return true;
    run.console.print("\nINSUFFICIENT MEMORY");
    if (run.image_size > largest)
        run.console.error("\nAN IMAGE HOLDS AT MOST %lld BYTES; THIS ONE WOULD HOLD %lld\n", largest,
                          static_cast<long long>(run.image_size));
    return false;
}

// Each conversion of a hex argument starts a new line, valid or not.
bool start_line_and_convert(Run& run, bool (*convert)(Run&)) {
    run.console.print("\n");
    return convert(run);
}

// Checks every file the image is written as, each against the input and
// the ones before it, and begins each beside its target.
bool open_outputs(Run& run) {
    std::vector<std::string> names;
    if (run.conversion.lanes == 1) {
        names.push_back(run.output_name);
    } else {
        for (int lane = 0; lane < run.conversion.lanes; ++lane) names.push_back(make_lane_name(run.output_name, lane));
    }
    std::vector<sys::FileId> opened;
    for (const std::string& name : names) {
        auto target = std::make_unique<Target>();
        const TargetStatus status = open_target(name, run.in.id(), opened, *target);
        if (status != TargetStatus::OPENED) {
            run.console.error("CAN'T OPEN TARGET FILE: %s\n", name.c_str());
            // A second line says why.
            if (status == TargetStatus::IS_INPUT)
                run.console.error("IT IS THE INPUT FILE: %s\n", run.input_name.c_str());
            if (status == TargetStatus::IS_ANOTHER_TARGET) {
                const auto same = std::find(opened.begin(), opened.end(), target->id()) - opened.begin();
                run.console.error("IT IS ALSO THE TARGET FILE %s\n", names[static_cast<std::size_t>(same)].c_str());
            }
            if (status == TargetStatus::NOT_A_FILE) run.console.error("IT IS A DEVICE OR A PIPE, NOT A DISK FILE\n");
            if (status == TargetStatus::CANT_OPEN) tell_why(run, sys::last_failure());
            return false;
        }
        opened.push_back(target->id());
        run.outputs.push_back(std::move(target));
    }
    return true;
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
    if (in.open(run.hex_path.c_str(), Mode::TEXT)) (void)walk(in, silent, scanner, run.conversion);
    run.file_start = automatic_start(scanner.span.low);
}

// Walks the hex file into the Image, then reports the addresses, any
// replaced data and any bytes outside the image. Returns false when the
// walk failed; `clean` tells whether every record read was without fault.
bool build_image(Run& run, bool& clean) {
    run.console.print("\nZUMAROK.EXE REPORTS ADDRESSES OF OBJECT CODE.");
    ImageBuilder builder(run.image.span(), std::move(run.placed), run.file_start, run.device_address, run.conversion);
    const bool reached_end = walk(run.in, run.console, builder, run.conversion) == WalkResult::REACHED_END;
    if (reached_end) print_address_report(run.console, builder.ranges());
    if (reached_end && run.conversion.map)
        print_map(run.console, builder.placed(), static_cast<std::size_t>(run.image.size));
    print_replaced(run.console, run.input_name, builder.replaced());
    print_outside(run.console, run.input_name, builder.outside());
    run.in.close();
    clean = !builder.any_record_fault();
    return reached_end;
}

// Writes `bytes` beside `target`, and verifies it there.
bool write_and_verify(Run& run, Target& target, std::span<const unsigned char> bytes) {
    const Written written = write_image(run.console, target, bytes);
    const bool verified = verify_output(run.console, target.name(), target.unfinished(),
                                        static_cast<std::int64_t>(bytes.size()), written.sum, run.buffer_size);
    return written.ok && verified;
}

// One lane of the image, taken a chunk at a time as its file is written.
class LaneSource final : public ByteSource {
public:
    LaneSource(std::span<const unsigned char> image, const Conversion& conversion, int lane)
        : image_(image), conversion_(conversion), lane_(lane) {}
    void fill(std::size_t first, std::span<unsigned char> chunk) const override {
        take_lane(image_, conversion_.lanes, conversion_.lane_width, lane_, first, chunk);
    }

private:
    std::span<const unsigned char> image_;
    const Conversion& conversion_;
    int lane_;
};

// Lays the image out as its files ask (the byte order swapped, split into
// lanes), writes and verifies every file, and only when all are sound gives
// them their names. A file that fails leaves every target as it was.
bool write_outputs(Run& run) {
    const std::span<unsigned char> image = run.image.span();
    const Conversion& conversion = run.conversion;
    if (conversion.swap > 1) swap_groups(image, conversion.swap);
    bool sound = true;
    if (conversion.lanes == 1) {
        sound = write_and_verify(run, *run.outputs[0], image);
    } else {
        const std::size_t size = image.size() / static_cast<std::size_t>(conversion.lanes);
        for (int k = 0; k < conversion.lanes; ++k) {
            run.console.print("%s", lane_line(conversion.lanes, conversion.lane_width, k).c_str());
            Target& target = *run.outputs[static_cast<std::size_t>(k)];
            const Written written = write_image(run.console, target, size, LaneSource(image, conversion, k));
            const bool verified = verify_output(run.console, target.name(), target.unfinished(),
                                                static_cast<std::int64_t>(size), written.sum, run.buffer_size);
            sound = written.ok && verified && sound;
        }
    }
    if (!sound) return false;
    for (const auto& output : run.outputs)
        if (!commit_target(run.console, *output)) return false;
    return true;
}

// The run after its options: the four arguments, the passes over the hex
// file, the image and its file.
int convert(const Options& options, const Console& console, std::size_t buffer_size) {
    console.print("%s", BANNER);
    Run run(options, console, buffer_size);
    hint_automatic_start(run);
    if (run.auto_size && !check_scan_arguments(run)) return STATUS_FAILED;
    if (!determine_size(run)) return STATUS_FAILED;
    if (!allocate_image(run)) return STATUS_FAILED;
    if (!run.auto_start && !start_line_and_convert(run, convert_start)) return STATUS_FAILED;
    if (!open_hex(run, run.in)) return STATUS_FAILED;
    if (!start_line_and_convert(run, convert_device)) return STATUS_FAILED;
    fix_automatic_start(run);
    if (!open_outputs(run)) return STATUS_FAILED;

    bool clean = true;
    // A failed build leaves the target as it was.
    if (!build_image(run, clean)) return STATUS_FAILED;
    const bool written = write_outputs(run);
    return written && clean ? STATUS_OK : STATUS_FAILED;
}

}  // namespace

int run(const std::vector<std::string>& command_line, std::FILE* out, std::FILE* err, std::size_t buffer_size) {
    const Console console{out, err};
    Options options;
    std::string bad_option;
    int status;
    if (!parse_options(command_line, options, bad_option)) {
        console.error("%s", bad_option.c_str());
        print_usage(console);
        status = STATUS_FAILED;
    } else if (options.action == Options::Action::HELP) {
        print_help(console);
        status = STATUS_OK;
    } else if (options.action == Options::Action::VERSION) {
        console.print("zumarok %s\n", ZUMAROK_VERSION);
        status = STATUS_OK;
    } else if (options.args.size() != 4) {
        print_usage(console);
        status = STATUS_FAILED;
    } else {
        status = convert(options, console, buffer_size);
    }
    // Every line on standard error ends, so that a script reading it line
    // by line sees the last one too.
    console.end_line();
    return status;
}

}  // namespace zumarok
