// Whole in-process runs on fuzzed input, checking invariants beyond survival.
//
// Input layout:
//   byte 0  the input file's name (the byte modulo the number of names), and
//           by its bits --map (8), --swap=2 (16), --i32hex (64) and
//           --fill=A5 (128);
//   byte 1  the format (bits 0-1: named by the first character, ihex, srec,
//           binary), the lanes (bits 2-4, an index into LANES) and the
//           output (bits 5-7, an index into OUTPUTS);
//   byte 2  a binary input's base (bits 0-2, an index into BASES), --swap=4
//           in place of --swap=2 (8), an old file at every output name
//           before the run (16) and --fill FF after any --fill=A5 (32);
//   then the device address, start and size texts, each ended by a line
//   feed, then the bytes of the input file. Missing bytes are 0 and missing
//   texts empty.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "output/layout.h"

namespace {

// Names that exercise a plain input, one whose output would be the input
// itself, the 8-character rule and a directory part. All stay inside the
// working directory.
const char* const INPUT_NAMES[] = {"F.HEX", "F.bin", "LONGNAME1.HEX", "sub/F.HEX", "sub/F"};

// The lanes' options, and the lanes and width they ask for.
struct LaneChoice {
    std::vector<std::string> args;
    int lanes;
    int width;
};
const LaneChoice LANES[] = {
    {{}, 1, 1},
    {{"--lanes=2"}, 2, 1},
    {{"--lanes=2", "--lane-width=2"}, 2, 2},
    {{"--lanes=3"}, 3, 1},
    {{"--lanes", "4"}, 4, 1},
    {{"--lanes=4", "--lane-width=4"}, 4, 4},
    {{"--lanes=8", "--lane-width", "2"}, 8, 2},
    {{"--lanes=5", "--lane-width=4"}, 5, 4},
};

// The output: the name made from the input's (null), or one given in the
// working directory, as -o, --output=NAME or --output NAME. "=" stands for
// the input's own name; "sub" is a directory; L.0.bin is a link to L.1.bin,
// which is not there unless an old file was put at a name that leads to
// it; "nodir" is not there.
struct OutputChoice {
    const char* option;
    const char* name;
};
const OutputChoice OUTPUTS[] = {
    {nullptr, nullptr},          {"-o", "O.bin"}, {"-o", "O"},           {"--output=", "="}, {"-o", "sub"},
    {"--output", "sub/O.x.bin"}, {"-o", "L.bin"}, {"-o", "nodir/O.bin"},
};

// Bases for a binary input: low, at the automatic start's alignment, and
// near the end of the 32-bit space, where the file runs past it.
const char* const BASES[] = {nullptr, "0", "100", "1FFF", "8000", "7FFFFFFF", "FFFFFF00", "FFFFFFFF"};

// The largest image that a unit builds: what the four-argument command
// holds. Larger ones, up to the 64 MiB that S-records, binary input,
// --i32hex, --lanes and --swap allow, take seconds to write and read back a
// few bytes at a time, so a unit whose size falls between the two makes no
// run beyond the one that finds an automatic size; a size beyond 64 MiB is
// still run, to be refused.
constexpr std::int64_t LARGEST_BUILT = 0xFFFF0;
constexpr std::int64_t LARGEST_ALLOWED = std::int64_t{64} << 20;

std::string work_dir;

void remove_work_dir() {
    if (work_dir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(work_dir, ignored);
}

std::string in_work_dir(const std::string& name) { return work_dir + "/" + name; }

// Empties the working directory but for its folder "sub" and the link
// L.0.bin to L.1.bin.
void reset_work_dir() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(work_dir))
        std::filesystem::remove_all(entry.path(), ignored);
    if (::mkdir(in_work_dir("sub").c_str(), 0755) != 0) std::abort();
    if (::symlink("L.1.bin", in_work_dir("L.0.bin").c_str()) != 0) std::abort();
}

// Makes a private directory for the whole process. The working directory
// stays as it is: libFuzzer reads and writes its corpus by relative paths.
void make_work_dir() {
    if (!work_dir.empty()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "zumarok-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    work_dir = pattern;
    std::atexit(remove_work_dir);
}

std::string slurp(const char* path, bool& exists) {
    std::ifstream in(path, std::ios::binary);
    exists = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a name leads to: nothing, a directory, or a file with its bytes.
struct FileState {
    enum class Kind { NONE, DIRECTORY, FILE } kind = Kind::NONE;
    std::string bytes;
    ino_t inode = 0;
    bool operator==(const FileState& other) const { return kind == other.kind && bytes == other.bytes; }
};

FileState state_of(const std::string& path) {
    FileState state;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return state;
    state.inode = info.st_ino;
    if (S_ISDIR(info.st_mode)) {
        state.kind = FileState::Kind::DIRECTORY;
        return state;
    }
    bool exists = false;
    state.bytes = slurp(path.c_str(), exists);
    state.kind = FileState::Kind::FILE;
    return state;
}

// True when `err` holds nothing but the location lines that a run that
// succeeds may print: stray characters, data replaced by later records,
// bytes outside the image, the hint about a start that reads as automatic,
// S-records without a start record or with lines after it.
bool only_information(const std::string& err) {
    const char* const notes[] = {" EARLIER DATA, FROM ADDRESS ",
                                 " OUTSIDE THE IMAGE, FROM ADDRESS ",
                                 " IS TAKEN AS AUTOMATIC; FOR THE ADDRESS WRITE ",
                                 ": FILE ENDS WITHOUT A START RECORD (S7, S8 OR S9)",
                                 " LINE AFTER THE START RECORD IS IGNORED",
                                 " LINES AFTER THE START RECORD ARE IGNORED"};
    for (std::size_t at = 0; at < err.size();) {
        if (err[at] != '\n') return false;
        // Lines end, and a message may end with its own line end.
        if (at + 1 == err.size() || err[at + 1] == '\n') {
            ++at;
            continue;
        }
        const std::size_t next = std::min(err.find('\n', at + 1), err.size());
        const std::string line = err.substr(at, next - at);
        bool known = line.size() > 17 && line.compare(line.size() - 17, 17, " OUTSIDE A RECORD") == 0;
        for (const char* note : notes) known = known || line.find(note) != std::string::npos;
        if (!known) return false;
        at = next;
    }
    return true;
}

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

bool is_automatic(const std::string& text) { return !text.empty() && (text[0] == 'A' || text[0] == 'a'); }

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The size that the run's pre-scan reported, if it did.
std::optional<std::int64_t> reported_size(const std::string& out) {
    const std::size_t line = out.find("FILE SIZE=");
    if (line == std::string::npos) return std::nullopt;
    return std::strtoll(out.c_str() + line + 10, nullptr, 10);
}

// One run: its status and what it wrote on the two streams.
struct Result {
    int status = 0;
    std::string out;
    std::string err;
};

Result run_captured(const std::vector<std::string>& args, std::size_t buffer_size) {
    char* out_text = nullptr;
    char* err_text = nullptr;
    std::size_t out_len = 0;
    std::size_t err_len = 0;
    std::FILE* out = open_memstream(&out_text, &out_len);
    std::FILE* err = open_memstream(&err_text, &err_len);
    Result result;
    result.status = zumarok::run(args, out, err, buffer_size);
    std::fclose(out);
    std::fclose(err);
    result.out.assign(out_text, out_len);
    result.err.assign(err_text, err_len);
    std::free(out_text);
    std::free(err_text);
    // For a look at what an input does: ZUMAROK_FUZZ_SHOW=1 prints each
    // run's command line, status and streams.
    if (std::getenv("ZUMAROK_FUZZ_SHOW") != nullptr) {
        std::fprintf(stderr, "== zumarok");
        for (const std::string& arg : args) std::fprintf(stderr, " '%s'", arg.c_str());
        std::fprintf(stderr, " (buffer %zu)\n-> %d\n-- out:%s\n-- err:%s\n", buffer_size, result.status,
                     result.out.c_str(), result.err.c_str());
    }
    return result;
}

// What the bytes choose for a run.
struct Choices {
    std::string input_name;
    // The device address, start and size texts.
    std::string texts[3];
    std::string content;
    const LaneChoice* lanes = &LANES[0];
    const OutputChoice* output = &OUTPUTS[0];
    bool binary = false;
    std::uint32_t base = 0;
    int swap = 1;
    unsigned char fill = 0;
    bool old_files = false;
    // The fill's options, and the others but the output's, in their order.
    std::vector<std::string> fill_options;
    std::vector<std::string> options;
};

Choices choose(const std::uint8_t* data, std::size_t size) {
    Choices c;
    const auto byte = [&](std::size_t i) -> unsigned { return i < size ? data[i] : 0u; };
    const unsigned b0 = byte(0);
    const unsigned b1 = byte(1);
    const unsigned b2 = byte(2);
    std::size_t at = std::min<std::size_t>(size, 3);
    c.input_name = in_work_dir(INPUT_NAMES[b0 % std::size(INPUT_NAMES)]);
    for (std::string& text : c.texts) {
        while (at < size && data[at] != '\n') text += static_cast<char>(data[at++]);
        if (at < size) ++at;
    }
    c.content.assign(reinterpret_cast<const char*>(data) + at, size - at);

    if (b0 & 128) {
        c.fill_options.push_back("--fill=A5");
        c.fill = 0xA5;
    }
    if (b2 & 32) {
        c.fill_options.insert(c.fill_options.end(), {"--fill", "FF"});
        c.fill = 0xFF;
    }
    std::vector<std::string>& o = c.options;
    if (b0 & 64) o.push_back("--i32hex");
    if (b0 & 8) o.push_back("--map");
    if (b2 & 8) {
        o.push_back("--swap=4");
        c.swap = 4;
    } else if (b0 & 16) {
        o.push_back("--swap=2");
        c.swap = 2;
    }
    switch (b1 & 3) {
        case 1:
            o.push_back("--format=ihex");
            break;
        case 2:
            o.push_back("--format=srec");
            break;
        case 3:
            o.insert(o.end(), {"--format", "binary"});
            c.binary = true;
            break;
        default:
            break;
    }
    const char* base = c.binary ? BASES[b2 & 7] : nullptr;
    if (base != nullptr) {
        o.push_back(std::string("--base=") + base);
        c.base = static_cast<std::uint32_t>(std::strtoul(base, nullptr, 16));
    }
    c.lanes = &LANES[(b1 >> 2) & 7];
    o.insert(o.end(), c.lanes->args.begin(), c.lanes->args.end());
    c.output = &OUTPUTS[(b1 >> 5) & 7];
    c.old_files = (b2 & 16) != 0;
    return c;
}

// The image's name as the run makes it, before any lane's part.
std::string image_name(const Choices& c) {
    if (c.output->name == nullptr) return zumarok::make_output_name(c.input_name);
    if (std::strcmp(c.output->name, "=") == 0) return c.input_name;
    return in_work_dir(c.output->name);
}

// The command line, with the image's name `output` where one is given and
// the fill where asked, the options before "--", after which the four
// arguments are never options, whatever they say, so that every run is a
// conversion.
std::vector<std::string> command_line(const Choices& c, const std::string* output, bool fill = true) {
    std::vector<std::string> args = fill ? c.fill_options : std::vector<std::string>();
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (output != nullptr) {
        const std::string option = c.output->option;
        if (option.back() == '=') {
            args.push_back(option + *output);
        } else {
            args.insert(args.end(), {option, *output});
        }
    }
    args.push_back("--");
    for (const std::string& arg : {c.input_name, c.texts[0], c.texts[1], c.texts[2]}) args.push_back(arg);
    return args;
}

// The image that a binary input gives, before any swap or split: its byte
// i at address base + i, at image offset address - start + device address
// where that is inside the image, fill elsewhere. The start and the device
// address are those that the run accepted.
std::string binary_image(const Choices& c, std::int64_t size) {
    std::string image(static_cast<std::size_t>(size), static_cast<char>(c.fill));
    const std::optional<std::int32_t> device = zumarok::parse_hex_argument(c.texts[0]);
    check(device.has_value(), "a run that writes its image had a device address");
    std::int64_t start = 0;
    if (is_automatic(c.texts[1])) {
        start = std::int64_t{c.base} / 0x2000 * 0x2000;
    } else {
        // Zeros before eight digits are allowed where addresses are exact.
        std::string text = c.texts[1];
        while (text.size() > 8 && text[0] == '0') text.erase(0, 1);
        const std::optional<std::int32_t> value = zumarok::parse_hex_argument(text);
        check(value.has_value(), "a run that writes its image had a start address");
        start = static_cast<std::uint32_t>(*value);
    }
    for (std::size_t i = 0; i < c.content.size(); ++i) {
        const std::int64_t address = std::int64_t{c.base} + static_cast<std::int64_t>(i);
        const std::int64_t index = address - start + *device;
        if (address >= start && index >= 0 && index < size) image[static_cast<std::size_t>(index)] = c.content[i];
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    make_work_dir();
    reset_work_dir();
    const Choices c = choose(data, size);
    {
        std::ofstream out(c.input_name, std::ios::binary);
        out << c.content;
    }
    const std::size_t buffer_size = 1 + c.content.size() % 7;
    const std::string name = image_name(c);
    const int lanes = c.lanes->lanes;
    std::vector<std::string> targets;
    if (lanes == 1) {
        targets.push_back(name);
    } else {
        for (int lane = 0; lane < lanes; ++lane) targets.push_back(zumarok::make_lane_name(name, lane));
    }
    const auto is_input = [&](const std::string& path) { return path == c.input_name; };

    // Old files where the run is to write, but never over the input: each
    // is to stay as it is unless the run writes every one.
    if (c.old_files) {
        for (const std::string& target : targets) {
            if (is_input(target) || state_of(target).kind == FileState::Kind::DIRECTORY) continue;
            std::ofstream out(target, std::ios::binary);
            out << "OLD " << target << '\n';
        }
    }
    std::vector<FileState> before;
    for (const std::string& target : targets) before.push_back(state_of(target));

    // The image's size, where it is known before the run; an automatic one
    // from a run that stops before its output, at a name in a folder that
    // is not there, without the fill, which alone would touch a large
    // image's pages.
    const bool auto_size = is_automatic(c.texts[2]);
    std::optional<std::int64_t> known_size;
    if (auto_size) {
        Choices probe = c;
        probe.output = &OUTPUTS[1];
        const std::string nowhere = in_work_dir("nodir/probe.bin");
        const Result scan = run_captured(command_line(probe, &nowhere, false), buffer_size);
        check(scan.status == 1, "a run whose output cannot be opened fails");
        // A buffer that holds the whole input lets the size pass take its
        // records in place; a tiny one never does.
        const Result whole = run_captured(command_line(probe, &nowhere, false), zumarok::DEFAULT_BUFFER_SIZE);
        check(whole.status == scan.status && whole.out == scan.out && whole.err == scan.err,
              "the size pass says the same with any buffer");
        known_size = reported_size(scan.out);
    } else {
        known_size = zumarok::parse_size_argument(c.texts[2]);
    }
    if (known_size && *known_size > LARGEST_BUILT && *known_size <= LARGEST_ALLOWED) return 0;

    // Tiny buffers split every line end and pair across reads; for a large
    // image they would make the read-back one system call a byte, and the
    // unit slow for the harness's sake alone.
    constexpr std::int64_t TINY_BUFFERS_UP_TO = 64 * 1024;
    const std::size_t run_buffer =
        known_size && *known_size > TINY_BUFFERS_UP_TO ? zumarok::DEFAULT_BUFFER_SIZE : buffer_size;
    const std::vector<std::string> args = command_line(c, c.output->name == nullptr ? nullptr : &name);
    // Whether every name of the image can be put back as it is now: no
    // input, folder or link.
    bool restorable = true;
    for (std::size_t k = 0; k < targets.size(); ++k) {
        std::error_code ignored;
        restorable = restorable && !is_input(targets[k]) && before[k].kind != FileState::Kind::DIRECTORY &&
                     !std::filesystem::is_symlink(std::filesystem::symlink_status(targets[k], ignored));
    }
    const Result r = run_captured(args, run_buffer);

    // A buffer that holds the whole input lets the build take its records
    // in place; a tiny one never does. Run again with one, from the names
    // as they were: the same words, the same files.
    if (run_buffer != zumarok::DEFAULT_BUFFER_SIZE && restorable) {
        std::vector<FileState> first;
        for (std::size_t k = 0; k < targets.size(); ++k) {
            first.push_back(state_of(targets[k]));
            std::filesystem::remove(targets[k]);
            if (before[k].kind == FileState::Kind::FILE) std::ofstream(targets[k], std::ios::binary) << before[k].bytes;
        }
        const Result whole = run_captured(args, zumarok::DEFAULT_BUFFER_SIZE);
        check(whole.status == r.status && whole.out == r.out && whole.err == r.err,
              "the build says the same with any buffer");
        for (std::size_t k = 0; k < targets.size(); ++k)
            check(state_of(targets[k]) == first[k], "the build gives the same files with any buffer");
    }

    check(r.status == 0 || r.status == 1, "exit status is 0 or 1");
    bool exists = false;
    check(slurp(c.input_name.c_str(), exists) == c.content && exists, "input file unchanged");
    if (auto_size) check(reported_size(r.out) == known_size, "two runs on one input find one automatic size");

    // Nothing is left in the working directory but the input, its folder,
    // the link and the image's files: no partial file, no temporary one.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work_dir)) {
        const std::string path = entry.path().string();
        const bool expected = path == in_work_dir("sub") || path == in_work_dir("L.0.bin") || is_input(path) ||
                              std::find(targets.begin(), targets.end(), path) != targets.end();
        check(expected, "a run leaves no file but the input and the image's files");
    }

    // Every file of the image verified, or none was put in place.
    const std::size_t verified = count_of(r.out, " VERIFIED, MODULO(16bit) CHECKSUMS");
    const bool written = verified == targets.size();
    check(written || verified < targets.size(), "no file verified twice");
    if (r.status == 0) {
        check(written, "a successful run verified every file of the image");
        check(only_information(r.err),
              "a successful run writes nothing on standard error but the places of strays and replaced data");
    }
    if (!written) {
        for (std::size_t k = 0; k < targets.size(); ++k)
            check(state_of(targets[k]) == before[k], "a run that writes no image leaves every name as it was");
        return 0;
    }

    // A written image: its size, as given or as the pre-scan reported it,
    // a multiple of what the lanes and the swap take whole, split evenly
    // over distinct files.
    check(!auto_size || reported_size(r.out).has_value(), "automatic size is reported");
    const std::int64_t image_size = known_size.value_or(-1);
    const int round = lanes * c.lanes->width;
    check(image_size > 0 && image_size % round == 0 && image_size % c.swap == 0,
          "the image size is a multiple of the lanes' round and the swap");
    std::vector<FileState> after;
    for (const std::string& target : targets) {
        after.push_back(state_of(target));
        check(after.back().kind == FileState::Kind::FILE, "every file of a written image is there");
        check(static_cast<std::int64_t>(after.back().bytes.size()) == image_size / lanes,
              "every file has exactly image_size / lanes bytes");
        for (std::size_t k = 0; k + 1 < after.size(); ++k)
            check(after[k].inode != after.back().inode, "the files of a written image are distinct files");
    }

    // A binary input's image is known byte for byte: swapped, then split.
    if (c.binary) {
        std::string image = binary_image(c, image_size);
        for (std::size_t at = 0; at < image.size(); at += static_cast<std::size_t>(c.swap))
            std::reverse(image.begin() + static_cast<std::ptrdiff_t>(at),
                         image.begin() + static_cast<std::ptrdiff_t>(at) + c.swap);
        const auto width = static_cast<std::size_t>(c.lanes->width);
        const auto n = static_cast<std::size_t>(lanes);
        for (std::size_t o = 0; o < image.size(); ++o) {
            const std::string& lane = after[o / width % n].bytes;
            check(lane[o / (n * width) * width + o % width] == image[o],
                  "every byte of a binary input's image lands where its address, the swap and the lanes put it");
        }
    }
    return 0;
}

#ifdef ZUMAROK_FUZZ_REPLAY
// Replays saved inputs without libFuzzer: each argument is a file or a
// folder of files.
int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> paths;
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i])) paths.push_back(entry.path());
        } else {
            paths.emplace_back(argv[i]);
        }
        for (const auto& path : paths) {
            bool exists = false;
            const std::string bytes = slurp(path.c_str(), exists);
            if (!exists) {
                std::fprintf(stderr, "cannot read %s\n", path.c_str());
                return 2;
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++count;
        }
    }
    std::fprintf(stderr, "replayed %d inputs\n", count);
    return 0;
}
#endif
