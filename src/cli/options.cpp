// The options: one table that drives both the parser and --help.
#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace zumarok {

namespace {

// The value of one or two hex digits, either case, after an optional 0x or
// 0X.
std::optional<unsigned char> parse_hex_byte(std::string text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
    if (text.empty() || text.size() > 2) return std::nullopt;
    const std::optional<std::int32_t> value = parse_hex_argument(text);
    if (!value) return std::nullopt;
    return static_cast<unsigned char>(*value);
}

struct OptionEntry {
    // As typed: "--fill".
    const char* name;
    // A short form without "--", or null.
    const char* short_name;
    // What the help calls its value ("XX"); null for an option that takes
    // none. One that takes a value is written --name=VALUE or --name VALUE.
    const char* value;
    // Its line of --help, from the help column on; a '\n' begins a second
    // line, which --help indents to the column too.
    const char* help;
    // How a value that the option cannot take is told: the line begins with
    // this, then the option's name and the value as given, then "; IT IS "
    // and `takes`, what it can take, where the option has that.
    const char* invalid;
    const char* takes;
    // Sets what the option asks for; false when it cannot take `value`
    // (empty for an option without one). Null for "--", which ends the
    // options.
    bool (*apply)(Options& options, const std::string& value);
};

// A value that is one of `allowed`, written as its decimal digits alone.
bool small_number(const std::string& text, std::initializer_list<int> allowed, int& value) {
    for (const int candidate : allowed) {
        if (text == std::to_string(candidate)) {
            value = candidate;
            return true;
        }
    }
    return false;
}

// A decimal value from `low` to `high`, in at most as many digits as the
// wider bound has, after a '-' where `low` is below 0.
bool number_between(const std::string& text, int low, int high, int& value) {
    const bool negative = low < 0 && text.rfind('-', 0) == 0;
    const std::string digits = text.substr(negative ? 1 : 0);
    const std::size_t most = std::to_string(std::max(-low, high)).size();
    if (digits.empty() || digits.size() > most || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = negative ? -std::stoi(digits) : std::stoi(digits);
    if (number < low || number > high) return false;
    value = number;
    return true;
}

void ask(Options& options, Options::Action action) { options.action = std::max(options.action, action); }

const OptionEntry OPTIONS[] = {
    {"--format", nullptr, "F",
     "READ THE INPUT AS F: ihex, srec OR binary; WITHOUT\n"
     "IT, S FIRST IS S-RECORDS, ANYTHING ELSE INTEL HEX.",
     "INVALID VALUE FOR", "ihex, srec OR binary",
     [](Options& o, const std::string& value) {
         if (value == "ihex") o.format = InputFormat::INTEL_HEX;
         if (value == "srec") o.format = InputFormat::S_RECORDS;
         if (value == "binary") o.format = InputFormat::BINARY;
         return value == "ihex" || value == "srec" || value == "binary";
     }},
    {"--base", nullptr, "ADDR",
     "THE HEX ADDRESS OF A BINARY INPUT'S FIRST BYTE, AT\n"
     "MOST 8 DIGITS; 0 WITHOUT IT. NEEDS --format=binary.",
     "INVALID VALUE FOR", "A HEX ADDRESS OF AT MOST 8 DIGITS",
     [](Options& o, const std::string& value) {
         o.base_given = true;
         const std::optional<std::int32_t> base = value.empty() ? std::nullopt : parse_hex_argument(value);
         if (base) o.conversion.base = static_cast<std::uint32_t>(*base);
         return base.has_value();
     }},
    {"--i32hex", nullptr, nullptr,
     "ALSO READ RECORD TYPES 03, 04 AND 05;\n"
     "ADDRESSES AND START ARE UNSIGNED 32-BIT.",
     nullptr, nullptr,
     [](Options& o, const std::string&) {
         o.conversion.i32hex = true;
         return true;
     }},
    {"--fill", nullptr, "XX",
     "FILL WHAT NO RECORD PLACES WITH THE HEX BYTE XX\n"
     "(FF OR 0xFF) INSTEAD OF 00.",
     "INVALID HEX BYTE FOR", "00 TO FF",
     [](Options& o, const std::string& value) {
         const std::optional<unsigned char> fill = parse_hex_byte(value);
         if (fill) o.conversion.fill = *fill;
         return fill.has_value();
     }},
    {"--output", "-o", "FILE",
     "WRITE THE IMAGE TO FILE, NAMED AS GIVEN,\n"
     "INSTEAD OF <INPUT FILE>.bin.",
     "INVALID VALUE FOR", nullptr,
     [](Options& o, const std::string& value) {
         if (value.empty()) return false;
         o.output = value;
         return true;
     }},
    {"--lanes", nullptr, "N",
     "SPLIT THE IMAGE INTO N FILES (2 TO 8), ONE FOR EACH\n"
     "ROM OF A WIDE BUS: NAME.0.bin, NAME.1.bin ...",
     "INVALID VALUE FOR", "2 TO 8",
     [](Options& o, const std::string& value) {
         return small_number(value, {2, 3, 4, 5, 6, 7, 8}, o.conversion.lanes);
     }},
    {"--lane-width", nullptr, "W",
     "EACH FILE TAKES W BYTES (1, 2 OR 4) IN TURN;\n"
     "1 WITHOUT IT. NEEDS --lanes.",
     "INVALID VALUE FOR", "1, 2 OR 4",
     [](Options& o, const std::string& value) {
         o.lane_width_given = true;
         return small_number(value, {1, 2, 4}, o.conversion.lane_width);
     }},
    {"--swap", nullptr, "B",
     "REVERSE THE BYTE ORDER OF EVERY B BYTES (2 OR 4)\n"
     "OF THE IMAGE, BEFORE ANY SPLIT.",
     "INVALID VALUE FOR", "2 OR 4",
     [](Options& o, const std::string& value) { return small_number(value, {2, 4}, o.conversion.swap); }},
    {"--map", nullptr, nullptr,
     "SHOW WHICH PARTS OF THE IMAGE RECORDS PLACED,\n"
     "AFTER THE ADDRESS REPORT.",
     nullptr, nullptr,
     [](Options& o, const std::string&) {
         o.conversion.map = true;
         return true;
     }},
    {"--chip", nullptr, "NAME",
     "THE IMAGE GOES INTO THE PART NAME (LISTED BELOW):\n"
     "THE SIZE IS A OR WHAT THE PARTS HOLD.",
     "INVALID VALUE FOR", "A PART THAT --help LISTS",
     [](Options& o, const std::string& value) {
         o.chips.chip = find_chip(value);
         o.chips.chip_text = value;
         return o.chips.chip != nullptr;
     }},
    {"--banks", nullptr, "K",
     "SPLIT THE IMAGE INTO K BANKS (2 TO 16) OF ONE SIZE,\n"
     "NAME.b0.bin, NAME.b1.bin ..., BEFORE ANY LANES.",
     "INVALID VALUE FOR", "2 TO 16",
     [](Options& o, const std::string& value) {
         return small_number(value, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, o.conversion.banks);
     }},
    {"--mirror", nullptr, nullptr, "REPEAT THE IMAGE TO FILL THE PARTS. NEEDS --chip.", nullptr, nullptr,
     [](Options& o, const std::string&) {
         o.chips.mirror = true;
         return true;
     }},
    {"--checksum", nullptr, "K@O",
     "WRITE A CHECKSUM OF KIND K AT IMAGE OFFSET O (HEX),\n"
     "OF THE BYTES BEFORE IT; K@O,FROM-TO OF A RANGE.\n"
     "K: sum8 (THE WHOLE IMAGE SUMS TO 0), sum16be,\n"
     "sum16le, crc16be, crc16le, crc32be, crc32le.",
     "INVALID VALUE FOR", "KIND@OFFSET OR KIND@OFFSET,FROM-TO",
     [](Options& o, const std::string& value) {
         o.chips.checksum = parse_checksum(value);
         return o.chips.checksum.has_value();
     }},
    {"--strict", nullptr, nullptr,
     "ANY FAULT IN THE FILE, BYTE OUTSIDE THE IMAGE OR\n"
     "REPLACED DATA FAILS THE RUN; NOTHING IS REPLACED.",
     nullptr, nullptr,
     [](Options& o, const std::string&) {
         o.strict = true;
         return true;
     }},
    {"--upload", nullptr, "D:PORT",
     "SEND THE VERIFIED IMAGE TO THE EMULATOR D (emung\n"
     "OR memsim2) ON THE SERIAL PORT (/dev/ttyUSB0, COM3).",
     "INVALID VALUE FOR", nullptr,
     [](Options& o, const std::string& value) {
         const std::optional<UploadRequest> request = parse_upload(value);
         if (!request) return false;
         o.upload.device = request->device;
         o.upload.port = request->port;
         o.upload_given = true;
         return true;
     }},
    {"--upload-wait", nullptr, "S",
     "WAIT AT MOST S SECONDS (1 TO 60; 4 WITHOUT IT) FOR\n"
     "THE BOARD'S BOOT LINES. emung ONLY.",
     "INVALID VALUE FOR", "1 TO 60",
     [](Options& o, const std::string& value) {
         o.upload_wait_given = true;
         return number_between(value, 1, 60, o.upload.wait_seconds);
     }},
    {"--upload-save", nullptr, nullptr,
     "THE EMULATOR ALSO KEEPS THE IMAGE FOR ITS NEXT\n"
     "START. emung ONLY.",
     nullptr, nullptr,
     [](Options& o, const std::string&) {
         o.upload.save = true;
         return true;
     }},
    {"--upload-reset", nullptr, "MS",
     "THE TARGET'S RESET PULSE, MS (-255 TO 255; -200):\n"
     "NEGATIVE ACTIVE LOW, 0 NONE. memsim2 ONLY.",
     "INVALID VALUE FOR", "-255 TO 255",
     [](Options& o, const std::string& value) {
         o.upload_reset_given = true;
         return number_between(value, -255, 255, o.upload.reset_ms);
     }},
    {"--version", nullptr, nullptr, "PRINT THE VERSION AND EXIT.", nullptr, nullptr,
     [](Options& o, const std::string&) {
         ask(o, Options::Action::VERSION);
         return true;
     }},
    {"--help", nullptr, nullptr, "PRINT THIS TEXT AND EXIT.", nullptr, nullptr,
     [](Options& o, const std::string&) {
         ask(o, Options::Action::HELP);
         return true;
     }},
    {"--", nullptr, nullptr,
     "END THE OPTIONS: A FILE NAME THAT BEGINS WITH --\n"
     "MAY FOLLOW.",
     nullptr, nullptr, nullptr},
};

// The option that `arg` names, and where its value begins in it after a
// '=' (npos where there is none).
const OptionEntry* find_option(const std::string& arg, std::size_t& value_at) {
    for (const OptionEntry& option : OPTIONS) {
        const std::string name = option.name;
        value_at = std::string::npos;
        if (arg == name || (option.short_name != nullptr && arg == option.short_name)) return &option;
        if (option.value != nullptr && arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
            arg[name.size()] == '=') {
            value_at = name.size() + 1;
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

bool parse_options(const std::vector<std::string>& command_line, Options& options, std::string& error) {
    options.args.clear();
    bool options_end = false;
    for (std::size_t i = 0; i < command_line.size(); ++i) {
        const std::string& arg = command_line[i];
        if (options_end || (arg.rfind("--", 0) != 0 && arg != "-o")) {
            options.args.push_back(arg);
            continue;
        }
        std::size_t value_at;
        const OptionEntry* option = find_option(arg, value_at);
        if (option == nullptr) {
            error = "\nUNKNOWN OPTION: " + arg;
            return false;
        }
        if (option->apply == nullptr) {
            options_end = true;
            continue;
        }
        // The value after '=', or the next argument; none at the end.
        std::string value;
        if (value_at != std::string::npos) {
            value = arg.substr(value_at);
        } else if (option->value != nullptr && i + 1 < command_line.size()) {
            value = command_line[++i];
        }
        if (!option->apply(options, value)) {
            error = std::string("\n") + option->invalid + " " + option->name + ": '" + value + "'";
            if (option->takes != nullptr) error.append("; IT IS ").append(option->takes);
            return false;
        }
    }
    if (options.lane_width_given && options.conversion.lanes == 1) {
        error = "\n--lane-width NEEDS --lanes";
        return false;
    }
    if (options.base_given && options.format != InputFormat::BINARY) {
        error = "\n--base NEEDS --format=binary";
        return false;
    }
    if (options.chips.mirror && options.chips.chip == nullptr) {
        error = "\n--mirror NEEDS --chip";
        return false;
    }
    // Each of the devices' own options needs a device that takes it, and
    // says which.
    const DeviceKind* device = options.upload_given ? find_device(options.upload.device) : nullptr;
    const struct {
        bool given;
        const char* option;
        bool DeviceKind::*takes;
    } device_options[] = {
        {options.upload_wait_given, "--upload-wait", &DeviceKind::waits},
        {options.upload.save, "--upload-save", &DeviceKind::saves},
        {options.upload_reset_given, "--upload-reset", &DeviceKind::resets},
    };
    for (const auto& option : device_options) {
        if (option.given && (device == nullptr || !(device->*option.takes))) {
            error = std::string("\n") + option.option + " NEEDS --upload=" + device_taking(option.takes).name + ":PORT";
            return false;
        }
    }
    // A 16-bit part's lanes are a word wide unless --lane-width says
    // otherwise.
    if (options.chips.chip != nullptr && options.chips.chip->width == 2 && options.conversion.lanes > 1 &&
        !options.lane_width_given)
        options.conversion.lane_width = 2;
    return true;
}

std::vector<std::string> option_help_lines() {
    // The forms, then the help from one column on, which leaves 53
    // characters of a 79-character line to each line of the help; its second
    // lines are blank up to the column.
    constexpr std::size_t COLUMN = 26;
    std::vector<std::string> lines;
    for (const OptionEntry& option : OPTIONS) {
        std::string line = "\n  ";
        if (option.short_name != nullptr) line.append(option.short_name).append(" ").append(option.value).append(", ");
        line += option.name;
        if (option.value != nullptr) line.append("=").append(option.value);
        line.resize(std::max(line.size() + 1, COLUMN + 1), ' ');
        // Each '\n' of the help begins a line blank up to the column.
        const std::string help = option.help;
        std::size_t from = 0;
        for (std::size_t end; (end = help.find('\n', from)) != std::string::npos; from = end + 1) {
            lines.push_back(line + help.substr(from, end - from));
            line = "\n" + std::string(COLUMN, ' ');
        }
        lines.push_back(line + help.substr(from));
    }
    return lines;
}

}  // namespace zumarok
