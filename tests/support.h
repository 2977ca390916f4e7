// Helpers shared by the tests: temporary directories and in-process runs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <memory>

#include "console/diagnostics.h"
#include "input/reader.h"

namespace zumarok::test {

// The first line of every run, with this build's version.
inline const std::string BANNER =
    "\nZUMAROK " ZUMAROK_VERSION " INTEL HEX TO BINARY IMAGE CONVERTER FOR EPROM EMULATOR SUPPORT.";

// The usage, as a command line that is not one gets it.
inline const std::string USAGE =
    "\nZUMAROK CONVERTS INTEL HEX FILES TO BINARY FILES."
    "\nUSAGE: zumarok <INPUT FILE><DEVICE TO ADDRESS> <FILE START ADDRESS> <OUTPUT FILE SIZE>"
    "\n<INPUT FILE> IS THE HEX FILE NAME."
    "\n<DEVICE TO ADDRESS> IS THE START BUFFER ADDRESSIN RAM. NORMALLY 0."
    "\n<FILE START ADDRESS> ADDRESS TO BE DOWNLOADED. 'A'IS AUTO."
    "\n<OUTPUT FILE SIZE> BINARY SIZE VALUE OF OUTPUT FILE. 'A' IS AUTO."
    "\nOUTPUT BINARY FILE IS SAVED AS <INPUT FILE>.BIN";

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

// The path that the UTF-8 text `utf8` names, on every system.
std::filesystem::path path_of(const std::string& utf8);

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
    // A sink that prints on the console, naming the input `name`; the
    // same one on every call.
    Diagnostics& diagnostics(const std::string& name = "") {
        if (!diagnostics_) diagnostics_ = std::make_unique<ConsoleDiagnostics>(console_, name);
        return *diagnostics_;
    }
    std::string out();
    std::string err();

private:
    TempDir dir_;
    Console console_;
    std::unique_ptr<ConsoleDiagnostics> diagnostics_;
};

// The words that start the built program: the emulator's, if the tests run
// under one, then the program's path.
std::vector<std::string> program_command();

// The built program run in `dir` with `args` (words without blanks or
// quotes), its streams to files there: apart, or merged into one.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};
ProgramRun run_program(const TempDir& dir, const std::vector<std::string>& args, bool merged = false);

// A device simulator (tests/devices/serial_sim.py: `args` name the device
// and its behaviour) on a pseudo-terminal that it names, in a process of
// its own that ends with the object. Where the system has none to run it
// (Windows), port() is empty.
class Simulator {
public:
    Simulator(const TempDir& dir, const std::vector<std::string>& args);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    const std::string& port() const { return port_; }
    // The device's memory and state once the run has closed the port: the
    // simulator writes them then. Empty where they never came.
    std::string memory() const { return settled(memory_); }
    std::string state() const { return settled(state_); }
    // What happened, a line an event.
    std::string log() const;

private:
    std::string settled(const std::string& path) const;
    std::string memory_;
    std::string state_;
    std::string log_;
    std::string port_;
    long long pid_ = -1;
    int stdin_ = -1;
};

// `text` with its line ends as the program prints them on this system.
std::string native_lines(const std::string& text);

// What this system cannot run of the suite, as one sentence; empty where
// everything runs.
extern const char* const NOT_RUN_HERE;

// What a run prints on standard error, given its messages as they begin:
// a run ends the last line there.
inline std::string ended(const std::string& err) { return err.empty() || err.back() == '\n' ? err : err + "\n"; }

// `text` written `n` times over.
std::string repeat(const std::string& text, int n);

// The names in `folder`, sorted: what a run left there.
std::vector<std::string> names_in(const std::string& folder);

// Starts the program in `dir` on the FIFO PROG.HEX there with `args`, feeds
// it a record, waits until its `partials` unfinished images are there and
// sends it `signal`. Returns the wait status, or -1 where it never opened
// the FIFO or its unfinished images never came. Its streams go to out and err
// in `dir`, or in `streams` where given. POSIX only.
int stop_midway(const TempDir& dir, const std::vector<std::string>& args, int signal, std::size_t partials,
                const TempDir* streams = nullptr);

// `size` bytes of a fixed pseudo-random sequence that `seed` picks.
std::string random_bytes(std::size_t size, unsigned seed);
// `value` in upper-case hex, at least `digits` digits.
std::string hex_text(std::uint64_t value, int digits);
// `bytes` as a test's trace shows them: printable characters as they are,
// every other byte as <XX>.
std::string shown_bytes(const std::string& bytes);

// A hex record of `type` with its checksum, e.g. record(0, 0x100, {1, 2}).
std::string record(int type, unsigned address, const std::vector<unsigned char>& data);

}  // namespace zumarok::test
