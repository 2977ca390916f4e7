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
#include "cli/passes.h"
#include "cli/plan.h"
#include "image/image.h"
#include "output/output.h"
#include "sys/sys.h"

namespace zumarok {

namespace {

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILED = 1;

// The version tells which build made an image.
const char* const BANNER =
    "\nZUMAROK " ZUMAROK_VERSION " INTEL HEX TO BINARY IMAGE CONVERTER FOR EPROM EMULATOR SUPPORT.";

// What a run holds from its start to its end: the plan, the input, the
// converted arguments, the image and where it goes.
struct Run {
    Run(const Options& options, const Console& console_, std::size_t buffer_size)
        : console(console_), plan(make_plan(options, buffer_size)), conversion(plan.conversion), input(plan) {}

    const Console& console;
    const Plan plan;
    // The plan's, with the format the input was found in.
    Conversion conversion;
    Input input;
    Placing placing;
    // The image that records are placed in, and what its files hold in
    // all: more where it is mirrored in the chips.
    std::int64_t image_size = 0;
    std::int64_t files_size = 0;
    // Whether the size pre-scan found any data.
    bool has_data = false;
    Image image;
    PlacedBytes placed;
    std::unique_ptr<Output> output;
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
    std::string text = run.plan.start_text;
    const bool exact = run.conversion.exact();
    // Unsigned 32 bits, and zeros before the eight digits are allowed, so
    // that a start from A0000000 up can be told from the automatic form.
    if (exact) text.erase(0, std::min(text.find_first_not_of('0'), text.size() > 8 ? text.size() - 8 : 0));
    std::int32_t value = 0;
    if (!convert_hex(run, "FILE START ADDRESS", text, value)) return false;
    run.placing.file_start = exact ? std::int64_t{static_cast<std::uint32_t>(value)} : value;
    return true;
}
bool convert_device(Run& run) {
    return convert_hex(run, "DEVICE ADDRESS", run.plan.device_text, run.placing.device_address);
}

// A start that begins with A is the automatic start, also where it reads
// as an address of two or more hex digits (A000 is a common ROM address):
// such a start is told how the address is written, with a 0 before it.
void hint_automatic_start(const Run& run) {
    const std::string& text = run.plan.start_text;
    if (!run.plan.auto_start || text.size() < 2) return;
    if (!run.conversion.exact() && text.size() > 7) return;
    if (text.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return;
    run.console.error("\nFILE START %s IS TAKEN AS AUTOMATIC; FOR THE ADDRESS WRITE 0%s\n", text.c_str(),
                      text.c_str());
}

// The automatic size needs the device address and an explicit start before
// the pre-scan; they are converted again, with their line feeds, later on.
bool check_scan_arguments(Run& run) { return convert_device(run) && (run.plan.auto_start || convert_start(run)); }

// What a bank of the chips holds (the part for each lane), and all banks.
std::int64_t bank_size(const Run& run) { return run.plan.chips.chip->size * run.conversion.lanes; }
std::int64_t chip_set_size(const Run& run) { return bank_size(run) * run.conversion.banks; }

// "--chip=27256", or where there are several "4 OF --chip=27256", as the
// messages name the chips.
std::string chips_named(const Run& run) {
    const int parts = run.conversion.lanes * run.conversion.banks;
    return (parts > 1 ? std::to_string(parts) + " OF " : std::string()) + "--chip=" + run.plan.chips.chip_text;
}

// The explicit size argument, or nothing after saying why it is none.
std::optional<std::int64_t> explicit_size(const Run& run) {
    const std::optional<std::int64_t> size = parse_size_argument(run.plan.size_text);
    if (!size)
        run.console.error("\nOUTPUT FILE SIZE IS NOT A DECIMAL NUMBER OF BYTES, K OR M: %s\n",
                          run.plan.size_text.c_str());
    return size;
}

// The size of an image that the chips hold: their size. An explicit size
// that is not it is refused.
bool size_from_chips(Run& run) {
    const std::int64_t total = chip_set_size(run);
    if (!run.plan.auto_size) {
        const std::optional<std::int64_t> size = explicit_size(run);
        if (!size) return false;
        if (*size != total) {
            const bool several = run.conversion.lanes * run.conversion.banks > 1;
            run.console.error("\nOUTPUT FILE SIZE %lld IS NOT WHAT %s %s: %lld\n", static_cast<long long>(*size),
                              chips_named(run).c_str(), several ? "HOLD" : "HOLDS", static_cast<long long>(total));
            return false;
        }
    }
    run.image_size = total;
    return true;
}

// An image mirrored in the chips repeats a whole number of times in a bank.
bool check_mirror(const Run& run) {
    if (!run.plan.chips.mirror || run.image_size < 1 || bank_size(run) % run.image_size == 0) return true;
    if (run.conversion.lanes == 1) {
        run.console.error("\nAN IMAGE OF %lld BYTES DOES NOT DIVIDE A %s'S %lld\n",
                          static_cast<long long>(run.image_size), run.plan.chips.chip->name,
                          static_cast<long long>(bank_size(run)));
    } else {
        run.console.error("\nAN IMAGE OF %lld BYTES DOES NOT DIVIDE WHAT A BANK OF %d OF --chip=%s HOLDS: %lld\n",
                          static_cast<long long>(run.image_size), run.conversion.lanes,
                          run.plan.chips.chip_text.c_str(), static_cast<long long>(bank_size(run)));
    }
    return false;
}

bool determine_size(Run& run) {
    if (run.plan.sized_by_chips()) return size_from_chips(run);
    if (!run.plan.auto_size) {
        const std::optional<std::int64_t> size = explicit_size(run);
        if (!size) return false;
        const int multiple = run.conversion.size_multiple();
        if (*size % multiple != 0) {
            run.console.error("\nOUTPUT FILE SIZE %lld IS NOT A MULTIPLE OF %d\n", static_cast<long long>(*size),
                              multiple);
            return false;
        }
        run.image_size = *size;
        return check_mirror(run);
    }
    const std::optional<std::int64_t> size =
        scan_image_size(run.plan, run.conversion, run.input, run.console, run.placing, run.has_data);
    // A span of 0 bytes fails as an unreadable file does, with its message.
    if (size && *size != 0) {
        run.image_size = *size;
        return check_mirror(run);
    }
    run.console.error("\nPROBLEM READING OR CAN'T OPEN INPUT FILE: %s\n", run.plan.input_name.c_str());
    return false;
}

// The Image and a bit for each of its bytes, to tell which ones records
// placed. An image too large for any run says how large it would be.
bool allocate_image(Run& run) {
    const long long largest = run.plan.chips.chip != nullptr ? 64ll << 20 : run.conversion.max_image_size();
    // A mirrored image takes the whole of the chips, the image at its start.
    run.files_size = run.plan.chips.mirror && run.image_size > 0 ? chip_set_size(run) : run.image_size;
    if (run.image_size >= 1 && run.image.allocate(run.files_size, run.conversion.fill, largest) &&
        run.placed.allocate(static_cast<std::size_t>(run.image_size)))
        return true;
    run.console.print("\nINSUFFICIENT MEMORY");
    const auto size = static_cast<long long>(run.files_size);
    if (size > largest) {
        run.console.error("\nAN IMAGE HOLDS AT MOST %lld BYTES; THIS ONE WOULD HOLD %lld\n", largest, size);
        // Only the four-argument Intel HEX run is held to 20-bit addresses.
        Conversion wider = run.conversion;
        wider.i32hex = true;
        if (largest < wider.max_image_size() && size <= wider.max_image_size())
            run.console.error("\n--i32hex, --lanes OR --swap ALLOW 64M; --i32hex ALSO READS THIS FILE\n");
    } else if (size < 1 && !run.plan.scans_size()) {
        run.console.error("\nAN IMAGE HOLDS AT LEAST 1 BYTE; THE SIZE IS %lld\n", size);
    } else if (size < 1 && run.has_data) {
        run.console.error("\nNO DATA OF THE FILE LIES AT OR ABOVE THE FILE START %llX\n", shown(run.placing.file_start));
    } else if (size < 1) {
        run.console.error("\nTHE FILE HOLDS NO DATA\n");
    }
    return false;
}

// Each conversion of a hex argument starts a new line, valid or not.
bool start_line_and_convert(Run& run, bool (*convert)(Run&)) {
    run.console.print("\n");
    return convert(run);
}

// A checksum whose slot or range does not fit the image is refused before
// any file is opened.
bool check_checksum(const Run& run) {
    if (!run.plan.chips.checksum) return true;
    const std::string fault = run.plan.chips.checksum_fault(static_cast<std::uint64_t>(run.files_size));
    if (!fault.empty()) run.console.error("%s", fault.c_str());
    return fault.empty();
}

// Every file of the image, checked and begun beside its target. From then
// on a run that ends without replacing them says so last, an interrupt too.
bool open_output(Run& run) {
    run.output = make_image_files(run.console, run.plan.output_name, run.conversion, run.plan.chips,
                                  static_cast<std::size_t>(run.image_size), run.plan.buffer_size);
    // A device gets the file's image once the file is in place.
    if (run.plan.upload)
        run.output = make_upload(run.console, std::move(run.output), *run.plan.upload, run.plan.chips,
                                 static_cast<std::size_t>(run.files_size));
    return run.output->open(run.input.id(), run.plan.input_name);
}

// How the map shows the image in its files.
MapLayout map_layout(const Run& run) {
    MapLayout map;
    map.built = static_cast<std::size_t>(run.image_size);
    map.copies = static_cast<int>(run.files_size / run.image_size);
    map.swap = run.conversion.swap;
    map.bank_size = static_cast<std::size_t>(run.files_size / run.conversion.banks);
    map.lanes = run.conversion.lanes;
    map.lane_width = run.conversion.lane_width;
    map.names = run.output->names();
    return map;
}

// Where the checksum goes, to tell the data that it replaces.
Slot checksum_slot(const Run& run) {
    if (!run.plan.chips.checksum) return Slot{};
    return Slot{run.plan.chips.checksum->offset, run.plan.chips.checksum_bytes()};
}

// What the build found that fails the run before anything is written:
// data beyond what the chips hold, and with --strict any fault at all.
bool built_soundly(const Run& run, const Built& built) {
    if (run.plan.sized_by_chips() && built.outside > 0 && built.has_data) {
        const std::int64_t needs = built.high - run.placing.file_start + 1 + run.placing.device_address;
        if (needs > chip_set_size(run)) {
            const bool several = run.conversion.lanes * run.conversion.banks > 1;
            run.console.error("\n%s %s %lld BYTES; THE FILE'S DATA NEEDS %lld FROM THE FILE START\n",
                              chips_named(run).c_str(), several ? "HOLD" : "HOLDS",
                              static_cast<long long>(chip_set_size(run)), static_cast<long long>(needs));
            return false;
        }
    }
    return !run.plan.strict || (built.clean && built.outside == 0 && built.replaced == 0);
}

// The last word of a run whose output was opened and not committed.
int unchanged(const Run& run) {
    run.console.error("\n%s\n", run.output->unchanged().c_str());
    return STATUS_FAILED;
}

// Writes and verifies every part of the output, and only when all are
// sound makes them final. A part that fails leaves every one as it was.
bool write_output(Run& run) { return run.output->write(run.image.span()) && run.output->commit(); }

// What an interrupt says is only true while the run is on its way.
struct InterruptWords {
    ~InterruptWords() { sys::set_interrupt_words(""); }
};

// The run after its options: the four arguments, the passes over the
// input, the image and its output.
int convert(const Options& options, const Console& console, std::size_t buffer_size) {
    console.print("%s", BANNER);
    const InterruptWords words;
    // The standard input has no name to make the image's name of.
    if (options.args[0] == "-" && !options.output) {
        console.error("\nA HEX FILE ON STANDARD INPUT NEEDS --output\n");
        return STATUS_FAILED;
    }
    // A device takes one image; a wide bus has one device for each lane.
    if (options.upload_given && (options.conversion.lanes > 1 || options.conversion.banks > 1)) {
        console.error("\n--upload SENDS ONE IMAGE; IT CANNOT BE USED WITH --lanes OR --banks\n");
        return STATUS_FAILED;
    }
    Run run(options, console, buffer_size);
    run.input.begin();
    run.conversion.format = run.input.format();
    hint_automatic_start(run);
    if (run.plan.scans_size() && !check_scan_arguments(run)) return STATUS_FAILED;
    if (!determine_size(run)) return STATUS_FAILED;
    if (!allocate_image(run)) return STATUS_FAILED;
    if (!check_checksum(run)) return STATUS_FAILED;
    if (!run.plan.auto_start && !start_line_and_convert(run, convert_start)) return STATUS_FAILED;
    if (!run.input.tell_failure(run.console)) return STATUS_FAILED;
    if (!start_line_and_convert(run, convert_device)) return STATUS_FAILED;
    if (run.plan.auto_start && !run.plan.scans_size()) find_automatic_start(run.conversion, run.input, run.placing);
    if (!open_output(run)) return STATUS_FAILED;

    // A failed build leaves the target as it was.
    const Built built = build_image(run.plan, run.conversion, run.input, run.console, run.placing,
                                    run.image.span().first(static_cast<std::size_t>(run.image_size)),
                                    std::move(run.placed), map_layout(run), checksum_slot(run));
    if (!built.read || !built_soundly(run, built)) return unchanged(run);
    if (built.in_slot > 0)
        run.console.error("\nTHE CHECKSUM AT %llX REPLACES %llu BYTE%s OF DATA\n",
                          static_cast<unsigned long long>(run.plan.chips.checksum->offset),
                          static_cast<unsigned long long>(built.in_slot), built.in_slot == 1 ? "" : "S");
    if (!built.clean) run.output->hold_back();
    if (!write_output(run)) return unchanged(run);
    sys::set_interrupt_words("");
    return built.clean ? STATUS_OK : STATUS_FAILED;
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
        std::string given;
        for (const std::string& arg : options.args) given += " " + arg;
        const std::size_t n = options.args.size();
        console.error("\nzumarok TAKES 4 ARGUMENTS; %u %s GIVEN%s%s\n", static_cast<unsigned>(n), n == 1 ? "WAS" : "WERE",
                      n == 0 ? "" : ":", given.c_str());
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
