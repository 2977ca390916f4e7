// Whole in-process runs on fuzzed input, checking invariants beyond survival.
//
// Input layout: one byte chooses the input file's name, then the device
// address, start and size texts, each ended by a line feed, then the bytes
// of the hex file. Missing texts are empty.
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
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace {

// Names that exercise a plain input, one whose output would be the input
// itself, the 8-character rule and a directory part. All stay inside the
// working directory.
const char* const INPUT_NAMES[] = {"F.HEX", "F.bin", "LONGNAME1.HEX", "sub/F.HEX", "sub/F"};

std::string work_dir;

void remove_work_dir() {
    if (work_dir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(work_dir, ignored);
}

// Makes a private directory for the whole process. The working directory
// stays as it is: libFuzzer reads and writes its corpus by relative paths.
void make_work_dir() {
    if (!work_dir.empty()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "zumarok-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    work_dir = pattern;
    std::atexit(remove_work_dir);
    if (::mkdir((work_dir + "/sub").c_str(), 0755) != 0) std::abort();
}

std::string in_work_dir(const char* name) { return work_dir + "/" + name; }

std::string slurp(const char* path, bool& exists) {
    std::ifstream in(path, std::ios::binary);
    exists = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when `err` holds nothing but the location lines that a run that
// succeeds may print: stray characters, data replaced by later records, and
// bytes outside the image, and the hint about a start that reads as
// automatic.
bool only_information(const std::string& err) {
    for (std::size_t at = 0; at < err.size();) {
        if (err[at] != '\n') return false;
        // Lines end, and a message may end with its own line end.
        if (at + 1 == err.size() || err[at + 1] == '\n') {
            ++at;
            continue;
        }
        const std::size_t next = std::min(err.find('\n', at + 1), err.size());
        const std::string line = err.substr(at, next - at);
        const bool strays = line.size() > 17 && line.compare(line.size() - 17, 17, " OUTSIDE A RECORD") == 0;
        const bool replaced = line.find(" EARLIER DATA, FROM ADDRESS ") != std::string::npos;
        const bool outside = line.find(" OUTSIDE THE IMAGE, FROM ADDRESS ") != std::string::npos;
        const bool hint = line.find(" IS TAKEN AS AUTOMATIC; FOR THE ADDRESS WRITE ") != std::string::npos;
        if (!strays && !replaced && !outside && !hint) return false;
        at = next;
    }
    return true;
}

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    make_work_dir();
    std::size_t at = 0;
    const std::string input_name = in_work_dir(INPUT_NAMES[size > 0 ? data[at++] % std::size(INPUT_NAMES) : 0]);
    std::string texts[3];
    for (std::string& text : texts) {
        while (at < size && data[at] != '\n') text += static_cast<char>(data[at++]);
        if (at < size) ++at;
    }
    const std::string hex(reinterpret_cast<const char*>(data) + at, size - at);

    // Clear what an earlier run left, then lay out this one's input.
    for (const char* name : INPUT_NAMES) ::unlink(in_work_dir(name).c_str());
    for (const char* name : {"F.bin", "LONGNAME.bin", "sub/F.bin"}) ::unlink(in_work_dir(name).c_str());
    {
        std::ofstream out(input_name, std::ios::binary);
        out << hex;
    }
    const std::string output_name = zumarok::make_output_name(input_name);

    char* out_text = nullptr;
    char* err_text = nullptr;
    std::size_t out_len = 0;
    std::size_t err_len = 0;
    std::FILE* out = open_memstream(&out_text, &out_len);
    std::FILE* err = open_memstream(&err_text, &err_len);
    // The input name's byte also picks the options: --i32hex, a fill, a
    // map and a swap of byte pairs, each or not. After "--" the four
    // arguments are never options, whatever they say, so that every run is a
    // conversion.
    std::vector<std::string> args;
    const int options = size > 0 ? data[0] : 0;
    if (options & 64) args.push_back("--i32hex");
    if (options & 128) args.push_back("--fill=A5");
    if (options & 8) args.push_back("--map");
    if (options & 16) args.push_back("--swap=2");
    args.push_back("--");
    for (const std::string& arg : {input_name, texts[0], texts[1], texts[2]}) args.push_back(arg);
    const int status = zumarok::run(args, out, err, 1 + hex.size() % 7);
    std::fclose(out);
    std::fclose(err);
    const std::string out_str(out_text, out_len);
    const std::string err_str(err_text, err_len);
    std::free(out_text);
    std::free(err_text);

    check(status == 0 || status == 1, "exit status is 0 or 1");
    bool exists = false;
    check(slurp(input_name.c_str(), exists) == hex && exists, "input file unchanged");
    if (status == 0) {
        check(only_information(err_str),
              "a successful run writes nothing on standard error but the places of strays and replaced data");
        std::int64_t expected = 0;
        const bool auto_size = !texts[2].empty() && (texts[2][0] == 'A' || texts[2][0] == 'a');
        if (auto_size) {
            const std::size_t line = out_str.find("FILE SIZE=");
            check(line != std::string::npos, "automatic size is reported");
            expected = std::strtoll(out_str.c_str() + line + 10, nullptr, 10);
        } else {
            expected = zumarok::parse_size_argument(texts[2]).value_or(0);
        }
        const std::string image = slurp(output_name.c_str(), exists);
        check(exists, "a successful run leaves its image");
        check(static_cast<std::int64_t>(image.size()) == expected, "the image has exactly image_size bytes");
        check(out_str.find(" VERIFIED, MODULO(16bit) CHECKSUMS") != std::string::npos, "the image was verified");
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
