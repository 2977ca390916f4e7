#include "support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cli/cli.h"

namespace zumarok::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zumarok-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const { write_file(file(name), bytes); }
std::string TempDir::read(const std::string& name) const { return read_file(file(name)); }
bool TempDir::exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

Capture::Capture() {
    console_.out = open_memstream(&out_buf_, &out_len_);
    console_.err = open_memstream(&err_buf_, &err_len_);
    if (console_.out == nullptr || console_.err == nullptr) throw std::runtime_error("open_memstream failed");
}

Capture::~Capture() {
    std::fclose(console_.out);
    std::fclose(console_.err);
    std::free(out_buf_);
    std::free(err_buf_);
}

std::string Capture::out() {
    std::fflush(console_.out);
    return std::string(out_buf_, out_len_);
}

std::string Capture::err() {
    std::fflush(console_.err);
    return std::string(err_buf_, err_len_);
}

RunOutput run_in(const TempDir& dir, const std::vector<std::string>& args, std::size_t buffer_size) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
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
    std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

}  // namespace zumarok::test
