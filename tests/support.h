// Helpers shared by the tests: temporary directories and in-process runs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "hexin/hexin.h"

namespace zumarok::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

struct RunOutput {
    std::string out;
    std::string err;
    int status = -1;
};

// A whole run in-process, with `dir` as the working directory for its length.
RunOutput run_in(const TempDir& dir, const std::vector<std::string>& args,
                 std::size_t buffer_size = DEFAULT_BUFFER_SIZE);

// Collects what a Console prints on its two streams.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    const Console& console() const { return console_; }
    std::string out();
    std::string err();

private:
    char* out_buf_ = nullptr;
    char* err_buf_ = nullptr;
    std::size_t out_len_ = 0;
    std::size_t err_len_ = 0;
    Console console_;
};

// `text` written `n` times over.
std::string repeat(const std::string& text, int n);

// A hex record of `type` with its checksum, e.g. record(0, 0x100, {1, 2}).
std::string record(int type, unsigned address, const std::vector<unsigned char>& data);

}  // namespace zumarok::test
