// Hostile and broken inputs on the real program: each ends with a clear
// message and status 1 (or 0 where the file is sound after all), within a
// time limit, with flat memory and the input left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace zumarok {
namespace {

using test::TempDir;

struct Outcome {
    int status = -1;  // -1: killed after the time limit
    std::string out;
    std::string err;
    long peak_kib = 0;
};

constexpr const char* TIME = "/usr/bin/time";

// Runs the program with `args` in `dir`, killing it after `limit`. Where
// /usr/bin/time is installed it measures the peak memory, which a fork of
// this large test process could not. `in_child`, when given, changes the
// child's surroundings just before the program starts (and the memory is
// not measured).
Outcome run_binary(const TempDir& dir, const std::vector<std::string>& args,
                   std::chrono::seconds limit = std::chrono::seconds(20),
                   const std::function<void()>& in_child = nullptr, const std::string& program = ZUMAROK_BINARY) {
    const bool timed = access(TIME, X_OK) == 0 && !in_child;
    // Everything the child needs is made before it starts: it shares this
    // process's memory until it execs, and makes nothing but system calls.
    std::vector<std::string> command = test::program_command();  // the emulator's words first
    command.back() = program;
    std::vector<const char*> argv;
    if (timed) argv = {TIME, "-f", "%M", "-o", "peak.txt"};
    for (const std::string& word : command) argv.push_back(word.c_str());
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    const char* const where = dir.path().c_str();
    // vfork, not fork: some emulators hang a dynamically linked guest that
    // forks, and vfork is all that an exec needs.
    const pid_t pid = vfork();
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(where) != 0) _exit(126);
        const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        if (in_child) in_child();
        execv(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int raw = 0;
    while (waitpid(pid, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The group, and the child itself in case it never made one.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = dir.read("stdout.txt");
    outcome.err = dir.read("stderr.txt");
    // /usr/bin/time reports a program that failed or was signalled on a line
    // before the figure.
    if (timed) {
        const std::string peak = dir.read("peak.txt");
        const std::size_t last = peak.find_last_of('\n', peak.size() >= 2 ? peak.size() - 2 : 0);
        outcome.peak_kib = std::atol(peak.c_str() + (last == std::string::npos ? 0 : last + 1));
    }
    return outcome;
}

// Writes `total` bytes made of `unit` repeated, then `tail`.
void write_repeated(const std::string& path, const std::string& unit, std::size_t total, const std::string& tail) {
    std::ofstream out(path, std::ios::binary);
    std::string block;
    while (block.size() < (1u << 20)) block += unit;
    for (std::size_t written = 0; written < total; written += block.size()) out << block;
    out << tail;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string END = ":00000001FF";
const std::string DATA = ":0100000041BE\n";

struct HostileCase {
    const char* name;
    std::function<void(const TempDir&)> make;  // lays out PROG.HEX and anything else
    std::vector<std::string> args;
    int status;
    std::string says;  // a part of standard output and error together
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

TEST(Hostile, BrokenInputsEndCleanly) {
    const auto file = [](std::string bytes) { return [bytes](const TempDir& dir) { dir.write("PROG.HEX", bytes); }; };
    // A sound input whose output PROG.bin is a symbolic link to `target`.
    const auto output_link = [](std::string target) {
        return [target](const TempDir& dir) {
            dir.write("PROG.HEX", DATA + END);
            EXPECT_EQ(symlink(target.c_str(), dir.file("PROG.bin").c_str()), 0);
        };
    };
    const std::string big(64 * 1024, 'F');
    const HostileCase cases[] = {
        {"empty file", file(""), {"PROG.HEX", "0", "0", "1"}, 1, "\nDATA LOSS\nSOURCE FILE ERROR ':'"},
        {"binary junk and NULs",
         file(std::string("\0\xff\x80\x01", 4) + std::string(200, '\xfe')),
         {"PROG.HEX", "0", "A", "A"},
         1,
         "SOURCE FILE ERROR OR NOT INTEL HEX FILE."},
        {"a directory",
         [](const TempDir& dir) { mkdir(dir.file("PROG.HEX").c_str(), 0755); },
         {"PROG.HEX", "0", "0", "1"},
         1,
         "CAN'T OPEN INPUT FILE: PROG.HEX\n"},
        {"a directory, automatic size",
         [](const TempDir& dir) { mkdir(dir.file("PROG.HEX").c_str(), 0755); },
         {"PROG.HEX", "0", "A", "A"},
         1,
         "PROBLEM READING OR CAN'T OPEN INPUT FILE: PROG.HEX\n"},
        {"a missing file", [](const TempDir&) {}, {"PROG.HEX", "0", "0", "1"}, 1, "CAN'T OPEN INPUT FILE: PROG.HEX\n"},
        {"ctrl-z in the middle",
         file(DATA + "\x1A" + END),
         {"PROG.HEX", "0", "0", "1"},
         1,
         "\nFINISHED READING INPUT FILE. \nDATA LOSS\nSOURCE FILE ERROR ':'"},
        {"8 MB line of junk without a line end",
         file(std::string(8 << 20, 'x')),
         {"PROG.HEX", "0", "0", "1"},
         1,
         "NOT INTEL HEX FILE."},
        {"8 MB line of spaces before the records",
         [](const TempDir& dir) { write_repeated(dir.file("PROG.HEX"), " ", 8 << 20, DATA + END); },
         {"PROG.HEX", "0", "0", "1"},
         0,
         "VERIFIED"},
        {"blank lines and spaces, automatic size",
         [](const TempDir& dir) { write_repeated(dir.file("PROG.HEX"), " \r\n\t\n", 64 << 20, DATA + END); },
         {"PROG.HEX", "0", "A", "A"},
         0,
         "VERIFIED"},
        {"records after the end record",
         [](const TempDir& dir) {
             dir.write("HEAD", DATA + END + "\n");
             write_repeated(dir.file("PROG.HEX"), DATA, 64 << 20, "");
             const std::string all = dir.read("HEAD") + dir.read("PROG.HEX");
             dir.write("PROG.HEX", all);
         },
         {"PROG.HEX", "0", "A", "A"},
         0,
         "VERIFIED"},
        {"device address of 64 K characters",
         file(DATA + END),
         {"PROG.HEX", big, "0", "1"},
         1,
         "DEVICE ADDRESS IS NOT A HEX NUMBER OF AT MOST 8 DIGITS: FFFF"},
        {"start address of 64 K characters",
         file(DATA + END),
         {"PROG.HEX", "0", big, "A"},
         1,
         "FILE START ADDRESS IS NOT A HEX NUMBER OF AT MOST 8 DIGITS: FFFF"},
        {"size of 64 K digits",
         file(DATA + END),
         {"PROG.HEX", "0", "0", std::string(65536, '9')},
         1,
         "\nINSUFFICIENT MEMORY"},
        {"input name of 64 K characters", file(DATA + END), {big, "0", "0", "1"}, 1, "CAN'T OPEN INPUT FILE: FFFF"},
        {"output is the input",
         [](const TempDir& dir) { dir.write("PROG.bin", DATA + END); },
         {"PROG.bin", "0", "A", "A"},
         1,
         "IT IS THE INPUT FILE: PROG.bin\n"},
        {"output is a link to the input",
         output_link("PROG.HEX"),
         {"PROG.HEX", "0", "0", "1"},
         1,
         "CAN'T OPEN TARGET FILE: PROG.bin\nIT IS THE INPUT FILE: PROG.HEX\n"},
        {"output is a link to /dev/full",
         output_link("/dev/full"),
         {"PROG.HEX", "0", "0", "1"},
         1,
         "CAN'T OPEN TARGET FILE: PROG.bin\nIT IS A DEVICE OR A PIPE, NOT A DISK FILE\n"},
        {"output is a link to /dev/zero",
         output_link("/dev/zero"),
         {"PROG.HEX", "0", "0", "1"},
         1,
         "CAN'T OPEN TARGET FILE: PROG.bin\nIT IS A DEVICE OR A PIPE, NOT A DISK FILE\n"},
        {"input that never ends",
         [](const TempDir&) {},
         {"/dev/zero", "0", "A", "A"},
         1,
         "CAN'T OPEN INPUT FILE: /dev/zero\n"},
        {"output in a directory that does not exist",
         output_link("no/such/dir/PROG.bin"),
         {"PROG.HEX", "0", "0", "1"},
         1,
         "CAN'T OPEN TARGET FILE: PROG.bin\n"},
        {"output is a FIFO that nobody reads",
         [](const TempDir& dir) {
             dir.write("PROG.HEX", DATA + END);
             mkfifo(dir.file("PROG.bin").c_str(), 0644);
         },
         {"PROG.HEX", "0", "0", "1"},
         1,
         "CAN'T OPEN TARGET FILE: PROG.bin\n"},
        {"output in a directory that cannot be written",
         [](const TempDir&) {},
         {"/proc/version", "0", "0", "1"},
         1,
         "CAN'T OPEN TARGET FILE: /proc/version.bin\n"},
    };
    // What the program takes to print its usage: under an emulator, most of
    // it is the emulator's own.
    long baseline_kib = 0;
    {
        TempDir dir;
        baseline_kib = run_binary(dir, {}).peak_kib;
    }
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir);
        const bool had_input = dir.exists("PROG.HEX") && !std::filesystem::is_directory(dir.file("PROG.HEX"));
        const std::string before = had_input ? dir.read("PROG.HEX") : "";
        const auto started = std::chrono::steady_clock::now();
        const Outcome got = run_binary(dir, c.args);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(got.status, c.status) << got.out << got.err;
        EXPECT_TRUE(contains(got.out + got.err, c.says)) << got.out.substr(0, 2000) << got.err.substr(0, 2000);
        if (had_input) {
            EXPECT_TRUE(dir.read("PROG.HEX") == before) << "input changed";
        }
        // The whole file is streamed through a fixed buffer: memory stays
        // near the image size whatever the input's size.
        if (!SANITIZED) {
            EXPECT_LT(got.peak_kib - baseline_kib, 6 * 1024) << "peak memory, " << baseline_kib << " KiB for the usage";
        }
        EXPECT_LT(seconds, 10.0);
    }
}

TEST(Hostile, StandardInputClosedAtTheStart) {
    // The hex file then gets descriptor 0; nothing may take that for stdin,
    // nor for a file that is not open.
    TempDir dir;
    dir.write("PROG.HEX", DATA + END);
    Outcome got = run_binary(dir, {"PROG.HEX", "0", "A", "A"}, std::chrono::seconds(20), [] { close(0); });
    EXPECT_EQ(got.status, 0) << got.out << got.err;
    EXPECT_TRUE(contains(got.out, "\nPROG.bin VERIFIED")) << got.out;
    EXPECT_EQ(dir.read("PROG.bin"), "A");

    // A fault past the first buffer is located by reading descriptor 0 again.
    std::string hex;
    for (int i = 0; i < 6000; ++i) hex += DATA;  // 84 KB: past the first buffer
    dir.write("PROG.HEX", hex + ":0100000041BF\n" + END);
    got = run_binary(dir, {"PROG.HEX", "0", "0", "1"}, std::chrono::seconds(20), [] { close(0); });
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "\nPROG.HEX:6001:12: RECORD CHECKSUM IS BF, ITS BYTES NEED BE\n");
}

TEST(Hostile, MemoryThatCannotBeHadIsReported) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers need more address space than any limit here allows";
    // An emulator sizes its own buffers from the limit, which then binds it
    // more than the program.
    if (*ZUMAROK_EMULATOR != '\0') GTEST_SKIP() << "an address-space limit binds the emulator " ZUMAROK_EMULATOR;
    TempDir dir;
    dir.write("PROG.HEX", DATA + END);
    const auto limited = [](rlim_t bytes) {
        return [bytes] {
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
        };
    };
    // The least address space in which a 1 K image converts leaves too
    // little for one of 1 MB.
    rlim_t bytes = 1u << 20;
    for (; bytes < (64u << 20); bytes += 128u << 10) {
        if (run_binary(dir, {"PROG.HEX", "0", "0", "1"}, std::chrono::seconds(20), limited(bytes)).status == 0) break;
    }
    ASSERT_LT(bytes, 64u << 20) << "no limit let even a small image convert";
    std::filesystem::remove(dir.file("PROG.bin"));
    const Outcome got = run_binary(dir, {"PROG.HEX", "0", "0", "1048560"}, std::chrono::seconds(20), limited(bytes));
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out.substr(got.out.size() - 20), "\nINSUFFICIENT MEMORY") << got.out;
    EXPECT_FALSE(dir.exists("PROG.bin")) << "an image was written";
}

TEST(Hostile, NewImageTakesTheUmask) {
    for (const mode_t mask : {mode_t{0}, mode_t{027}}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        dir.write("PROG.HEX", DATA + END);
        const Outcome got =
            run_binary(dir, {"PROG.HEX", "0", "0", "1"}, std::chrono::seconds(20), [mask] { umask(mask); });
        EXPECT_EQ(got.status, 0);
        struct stat st {};
        ASSERT_EQ(stat(dir.file("PROG.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    }
}

// Runs the program on `args` in `dir` as a user whom the files' modes bind:
// as root, as nobody, to whom the folder is opened and the `owned` files are
// given; else as this user. Status 127: nobody cannot reach the folder.
Outcome run_bound_by_modes(const TempDir& dir, const std::vector<std::string>& args,
                           const std::vector<std::string>& owned) {
    const bool root = geteuid() == 0;
    constexpr uid_t NOBODY = 65534;
    std::string program = ZUMAROK_BINARY;
    if (root) {
        // Nobody may create the new images beside the old ones.
        EXPECT_EQ(chmod(dir.path().c_str(), 0777), 0);
        for (const std::string& name : owned) EXPECT_EQ(chown(dir.file(name).c_str(), NOBODY, NOBODY), 0);
        // A copy nobody can reach, wherever the build is.
        program = dir.file("zumarok");
        std::filesystem::copy_file(ZUMAROK_BINARY, program);
        EXPECT_EQ(chmod(program.c_str(), 0755), 0);
    }
    return run_binary(
        dir, args, std::chrono::seconds(20),
        [root] {
            if (root && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) _exit(125);
        },
        program);
}

// No unfinished image is left in `dir`.
void expect_nothing_unfinished(const TempDir& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(contains(entry.path().filename().string(), "partial")) << entry.path();
}

TEST(Hostile, OutputThatCannotBeReadBackFails) {
    // The new image takes the old one's mode, which lets it be written but
    // not read back.
    TempDir dir;
    dir.write("PROG.HEX", DATA + END);
    dir.write("PROG.bin", "");
    ASSERT_EQ(chmod(dir.file("PROG.bin").c_str(), 0200), 0);
    const Outcome got = run_bound_by_modes(dir, {"PROG.HEX", "0", "0", "1"}, {"PROG.bin"});
    if (got.status == 127) GTEST_SKIP() << "nobody cannot reach the test folder " << dir.path();
    EXPECT_EQ(got.status, 1) << got.out << got.err;
    EXPECT_EQ(got.err, "\nCAN'T OPEN INPUT FILE FOR VERIFYING: PROG.bin\n\nNO FILE WAS REPLACED: PROG.bin IS AS IT WAS\n");
    EXPECT_FALSE(contains(got.out, "VERIFIED")) << got.out;
    EXPECT_TRUE(contains(got.out, "OUTPUT FILE 'PROG.bin' IS 1.0K LONG.")) << "the image was written";
    // An image that was not verified does not replace the old one.
    struct stat st {};
    ASSERT_EQ(stat(dir.file("PROG.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    expect_nothing_unfinished(dir);
}

TEST(Hostile, ALaneThatFailsLeavesEveryLaneAsItWas) {
    // Lane 1's new file cannot be read back: lane 0, already written and
    // verified, must not replace its old file either.
    TempDir dir;
    dir.write("PROG.HEX", DATA + END);
    dir.write("PROG.0.bin", "old even");
    dir.write("PROG.1.bin", "old odd");
    ASSERT_EQ(chmod(dir.file("PROG.1.bin").c_str(), 0200), 0);
    const Outcome got = run_bound_by_modes(dir, {"--lanes=2", "PROG.HEX", "0", "0", "1"}, {"PROG.0.bin", "PROG.1.bin"});
    if (got.status == 127) GTEST_SKIP() << "nobody cannot reach the test folder " << dir.path();
    EXPECT_EQ(got.status, 1) << got.out << got.err;
    EXPECT_TRUE(contains(got.out, "PROG.0.bin VERIFIED")) << got.out;
    EXPECT_EQ(got.err,
              "\nCAN'T OPEN INPUT FILE FOR VERIFYING: PROG.1.bin\n"
              "\nNO FILE WAS REPLACED: PROG.0.bin AND PROG.1.bin ARE AS THEY WERE\n");
    EXPECT_EQ(dir.read("PROG.0.bin"), "old even");
    ASSERT_EQ(chmod(dir.file("PROG.1.bin").c_str(), 0600), 0);
    EXPECT_EQ(dir.read("PROG.1.bin"), "old odd");
    expect_nothing_unfinished(dir);
}

TEST(Hostile, AFileThatCannotBeReplacedIsWrittenInPlace) {
    // A writable image in a folder that takes no new file, and one with a
    // second name: each is written in place, so the folder's other files,
    // the second name and the owner stay, and says why.
    struct Case {
        const char* name;
        bool folder_closed;
        bool second_name;
        std::string why;
    };
    const Case cases[] = {
        {"a folder that takes no new file", true, false, "ITS FOLDER TAKES NO NEW FILE"},
        {"a second name", false, true, "IT HAS 2 NAMES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("PROG.HEX", DATA + END);
        std::filesystem::create_directory(dir.file("rom"));
        dir.write("rom/PROG.bin", "old image");
        if (c.second_name) {
            ASSERT_EQ(link(dir.file("rom/PROG.bin").c_str(), dir.file("rom/ALSO.bin").c_str()), 0);
        }
        // The folder is root's as root, where nobody runs the program;
        // otherwise it is closed to its owner.
        if (c.folder_closed && geteuid() != 0) {
            ASSERT_EQ(chmod(dir.file("rom").c_str(), 0555), 0);
        }
        const Outcome got = run_bound_by_modes(dir, {"PROG.HEX", "0", "0", "1", "-o", "rom/PROG.bin"}, {"rom/PROG.bin"});
        ASSERT_EQ(chmod(dir.file("rom").c_str(), 0755), 0);
        if (got.status == 127) GTEST_SKIP() << "nobody cannot reach the test folder " << dir.path();
        EXPECT_EQ(got.status, 0) << got.out << got.err;
        EXPECT_EQ(got.err, "\nrom/PROG.bin IS WRITTEN IN PLACE: " + c.why + "\n");
        EXPECT_EQ(dir.read("rom/PROG.bin").size(), 1024u);
        EXPECT_EQ(dir.read("rom/PROG.bin")[0], 0x41);
        if (c.second_name) {
            EXPECT_EQ(dir.read("rom/ALSO.bin"), dir.read("rom/PROG.bin"));
        }
        expect_nothing_unfinished(dir);
    }
}

}  // namespace
}  // namespace zumarok
