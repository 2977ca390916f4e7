/*
 * Gives the tests scratch directories, byte-exact file access, captured streams and small builders
 * of text and data. An in-process run goes through run_in, which enters a TempDir's directory,
 * hands the program two files held by a Capture, goes back and reads both files. The working
 * directory belongs to the whole process, so such runs must not overlap in threads.
 */
#include "support.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "cli/cli.h"

namespace zumarok::test {

// A path built from char8_t text is read as UTF-8; built from a plain std::string it would be read
// in the system's narrow encoding, which can differ.
std::filesystem::path path_of(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

namespace {
std::string text_of(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}
}  // namespace

TempDir::TempDir() {
    // The clock as well: some systems' random_device gives the same sequence
    // in every process, and test processes run side by side.
    static std::mt19937_64 random{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path dir = base / ("zumarok-test-" + std::to_string(random() % 1000000000u));
        // create_directory is false when the name is taken: try another.
        if (std::filesystem::create_directory(dir)) {
            // Set only once the directory exists, so the destructor removes nothing that this
            // object did not create.
            path_ = text_of(dir);
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
    // With an error_code remove_all reports failure instead of throwing; an exception leaving a
    // destructor would end the test process.
    std::error_code ignored;
    std::filesystem::remove_all(path_of(path_), ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const { write_file(file(name), bytes); }
std::string TempDir::read(const std::string& name) const { return read_file(file(name)); }
bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(path_of(file(name))); }

std::string read_file(const std::string& path) {
    std::ifstream in(path_of(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // An empty file sets failbit on `text`, since nothing was inserted, but str() still gives the
    // empty string.
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path_of(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

Capture::Capture() {
    // Files in a directory of our own, which every system can give.
    // fopen takes the system's narrow names: the temporary directory's path
    // is plain ASCII on the machines the suite runs on.
    console_.out = std::fopen(dir_.file("out").c_str(), "w+b");
    console_.err = std::fopen(dir_.file("err").c_str(), "w+b");
    if (console_.out == nullptr || console_.err == nullptr) throw std::runtime_error("cannot capture the streams");
}

// The files are closed here, before the member dir_ is destroyed and deletes them; some systems
// refuse to delete an open file.
Capture::~Capture() {
    std::fclose(console_.out);
    std::fclose(console_.err);
}

namespace {
// Returns everything printed so far, not just what is new. The position after the flush is the end
// of the file, so it gives the length; the last seek goes back there, so that later prints append
// and a further call works the same way.
std::string contents(std::FILE* file) {
    std::fflush(file);
    const long end = std::ftell(file);
    std::string text(static_cast<std::size_t>(end), '\0');
    std::rewind(file);
    const std::size_t got = std::fread(text.data(), 1, text.size(), file);
    text.resize(got);
    std::fseek(file, 0, SEEK_END);
    return text;
}
}  // namespace

std::string Capture::out() { return contents(console_.out); }
std::string Capture::err() { return contents(console_.err); }

RunOutput run_in(const TempDir& dir, const std::vector<std::string>& args, std::size_t buffer_size) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(path_of(dir.path()));
    // The captured streams lie in a directory of their own, so names_in on `dir` does not list
    // them.
    Capture capture;
    RunOutput result;
    result.status = run(args, capture.console().out, capture.console().err, buffer_size);
    std::filesystem::current_path(previous);
    result.out = capture.out();
    result.err = capture.err();
    return result;
}

std::string repeat(const std::string& text, int n) {
    std::string all;
    for (int i = 0; i < n; ++i) all += text;
    return all;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_of(folder)))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order; sorting lets a test compare with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    // The standard fixes mt19937's output for a seed, so the bytes agree on every platform; a
    // library distribution would not promise that.
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    return bytes;
}

std::string hex_text(std::uint64_t value, int digits) {
    char text[24];
    // The width pads but never cuts: 0x1F with 4 digits gives 001F, 0x12345 gives 12345.
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string shown_bytes(const std::string& bytes) {
    std::string shown;
    char hex[8];
    for (unsigned char c : bytes) {
        // A blank counts as unprintable here, so "A b" is shown as A<20>b. The unsigned loop
        // variable keeps bytes from 0x80 up at two digits.
        std::snprintf(hex, sizeof hex, c > ' ' && c < 0x7F ? "%c" : "<%02X>", c);
        shown += hex;
    }
    return shown;
}

// `data` may hold at most 255 bytes, as the count has two digits. For record(0, 0x100, {1, 2}) the
// sum is 2+1+0+0+1+2 = 6 and the checksum 0x100-6 = FA, giving :020100000102FA.
std::string record(int type, unsigned address, const std::vector<unsigned char>& data) {
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + static_cast<unsigned>(type);
    char text[16];
    std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address & 0xFFFF,
                  static_cast<unsigned>(type));
    std::string line = text;
    for (unsigned char byte : data) {
        std::snprintf(text, sizeof text, "%02X", byte);
        line += text;
        sum += byte;
    }
    // The outer mask turns 0x100 into 00 when the sum's low byte is zero.
    std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

std::vector<std::string> program_command() {
    std::vector<std::string> words;
    // The emulator setting is split at blanks into separate words, while the program's path stays
    // one word even if it contains blanks.
    std::istringstream emulator(ZUMAROK_EMULATOR);
    for (std::string word; emulator >> word;) words.push_back(word);
    words.push_back(ZUMAROK_BINARY);
    return words;
}

}  // namespace zumarok::test
