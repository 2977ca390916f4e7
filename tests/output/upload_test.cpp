// Sending the image to an emulator, against simulators of the devices on a
// pseudo-terminal (tests/devices/serial_sim.py): the firmware's behaviour,
// its faults, and that every upload leaves the image file's bytes in the
// emulator's memory.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "support.h"

namespace zumarok {
namespace {

using test::read_file;
using test::Simulator;
using test::TempDir;
using Clock = std::chrono::steady_clock;

// An image with a hole: data at 0-FF and at the end, the rest fill.
std::string hex_with_hole(unsigned size) {
    std::vector<unsigned char> low(32), high(16);
    for (std::size_t k = 0; k < low.size(); ++k) low[k] = static_cast<unsigned char>(k * 7 + 1);
    for (std::size_t k = 0; k < high.size(); ++k) high[k] = static_cast<unsigned char>(0xA0 + k);
    return test::record(0, 0, low) + test::record(0, size - 16, high) + ":00000001FF\n";
}

struct Sent {
    test::RunOutput run;
    std::string image;
    double seconds = 0;
};

Sent upload(const TempDir& dir, const Simulator& sim, const std::string& device, std::vector<std::string> options,
            unsigned size) {
    dir.write("ROM.HEX", hex_with_hole(size));
    options.insert(options.begin(), "--upload=" + device + ":" + sim.port());
    for (const std::string& arg : {std::string("ROM.HEX"), std::string("0"), std::string("0"), std::to_string(size)})
        options.push_back(arg);
    const auto started = Clock::now();
    Sent sent;
    sent.run = test::run_in(dir, options);
    sent.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    sent.image = dir.exists("ROM.bin") ? dir.read("ROM.bin") : "";
    return sent;
}

// Every firmware generation and way of sending: the memory holds the image
// file, holes too (the memory began as something else), and the run says
// what it sent.
TEST(Upload, EmungMemoryIsTheImageFile) {
    struct Case {
        const char* name;
        std::vector<std::string> sim;
        std::vector<std::string> options;
        unsigned size;
        const char* firmware;
        const char* bus;
    };
    const Case cases[] = {
        {"2.0rc12 direct", {"--firmware", "2.0rc12"}, {}, 32768, "2.0rc12", "27256"},
        {"2.0rc9 direct, a 2716", {"--firmware", "2.0rc9"}, {}, 2048, "2.0rc9", "2716"},
        {"2.0rc4 buffered, after :dml", {"--firmware", "2.0rc4"}, {}, 8192, "2.0rc4", "2764"},
        {"saved, buffered", {"--firmware", "2.0rc12"}, {"--upload-save"}, 16384, "2.0rc12", "27128"},
        {"no reset capacitor", {"--no-reset"}, {}, 65536, "2.0rc12", "27512"},
        {"auto-load dots first", {"--autoload", "--autoload-seconds", "1.5"}, {}, 4096, "2.0rc12", "2732"},
        // The dots outlast the wait for the boot: the sync command meets
        // them, and the about line that ends the boot answers nothing.
        {"auto-load past the wait", {"--autoload", "--autoload-seconds", "2.5"}, {"--upload-wait=1"}, 8192,
         "2.0rc12", "2764"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> sim = {"emung", "--boot-delay", "0.3"};
        sim.insert(sim.end(), c.sim.begin(), c.sim.end());
        const Simulator simulator(dir, sim);
        ASSERT_FALSE(simulator.port().empty());
        const Sent sent = upload(dir, simulator, "emung", c.options, c.size);
        EXPECT_EQ(sent.run.status, 0) << sent.run.out << sent.run.err;
        EXPECT_NE(sent.run.out.find(std::string("\nSENT TO EPROM EMU NG ON ") + simulator.port() + " (FW " +
                                    c.firmware + "): " + std::to_string(c.size) + " BYTES IN "),
                  std::string::npos)
            << sent.run.out;
        const std::string memory = simulator.memory();
        ASSERT_EQ(memory.size(), 65536u);
        EXPECT_EQ(memory.substr(0, c.size), sent.image);
        const std::string state = simulator.state();
        EXPECT_NE(state.find(std::string("\"bus\": \"") + c.bus + "\""), std::string::npos) << state;
        EXPECT_NE(state.find("\"running\": true"), std::string::npos) << state;
        EXPECT_LT(sent.seconds, 8.0);
    }
}

// A 28C256's 4000-7FFF sits at the emulator's 8000-BFFF.
TEST(Upload, Emung28C256TakesItsUpperHalfAt8000) {
    TempDir dir;
    const Simulator simulator(dir, {"emung", "--boot-delay", "0.3"});
    const Sent sent = upload(dir, simulator, "emung", {"--chip=28C256"}, 32768);
    ASSERT_EQ(sent.run.status, 0) << sent.run.err;
    const std::string memory = simulator.memory();
    ASSERT_EQ(memory.size(), 65536u);
    EXPECT_EQ(memory.substr(0, 0x4000), sent.image.substr(0, 0x4000));
    EXPECT_EQ(memory.substr(0x8000, 0x4000), sent.image.substr(0x4000));
    EXPECT_NE(simulator.state().find("\"bus\": \"28C256\""), std::string::npos);
}

TEST(Upload, MemsimMemoryIsTheImageFile) {
    struct Case {
        unsigned size;
        std::vector<std::string> options;
        const char* frame;
        unsigned sent;
    };
    const Case cases[] = {
        {32768, {}, "MC2N200DN000FF\\r\\n", 32768},
        {2048, {"--upload-reset=150"}, "MC0P150DN000FF\\r\\n", 8192},
        {524288, {"--upload-reset=0"}, "MC60000DN000FF\\r\\n", 524288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TempDir dir;
        const Simulator simulator(dir, {"memsim2"});
        const Sent sent = upload(dir, simulator, "memsim2", c.options, c.size);
        EXPECT_EQ(sent.run.status, 0) << sent.run.out << sent.run.err;
        EXPECT_NE(sent.run.out.find("\nSENT TO MEMSIM2 ON " + simulator.port() + ": " + std::to_string(c.sent) +
                                    " BYTES IN "),
                  std::string::npos)
            << sent.run.out;
        // A repeated image says so; another does not.
        EXPECT_EQ(sent.run.out.find("(THE 2048-BYTE IMAGE 4 TIMES, AS A 2764)\n") != std::string::npos,
                  c.sent != c.size)
            << sent.run.out;
        const std::string memory = simulator.memory();
        ASSERT_GE(memory.size(), c.sent);
        for (unsigned at = 0; at < c.sent; at += c.size) EXPECT_EQ(memory.substr(at, c.size), sent.image);
        EXPECT_NE(simulator.log().find(std::string("MC ") + c.frame), std::string::npos) << simulator.log();
    }
}

// Faults: each fails the run with status 1 within seconds, after the image
// file was written and verified, and says what to do.
TEST(Upload, FaultsEndTheRunInTime) {
    struct Case {
        const char* name;
        const char* device;
        std::vector<std::string> sim;
        std::vector<std::string> options;
        const char* says;
        // A memSIM2 has 15 s to confirm the image.
        double within = 12.0;
    };
    const Case cases[] = {
        {"nobody answers", "emung", {"--silent"}, {}, "\nNO EPROM EMU NG ANSWERS ON "},
        {"a garbage banner", "emung", {"--garbage"}, {}, "\nNO EPROM EMU NG ANSWERS ON "},
        {"stops mid-upload", "emung", {"--stop-after", "5000"}, {}, "\nEPROM EMU NG STOPPED ANSWERING AT OFFSET 1000\n"},
        {"a lost byte, direct", "emung", {"--drop-byte", "3000"}, {}, "\nEPROM EMU NG STOPPED ANSWERING AT OFFSET 800\n"},
        {"a lost byte, buffered", "emung", {"--drop-byte", "300"}, {"--upload-save"},
         "\nEPROM EMU NG LOST BYTES OF THE FRAME AT OFFSET 100\n"},
        {"goes away while asked", "emung", {"--silent", "--lifetime", "3"}, {}, " WENT AWAY\n"},
        {"memsim2 silent", "memsim2", {"--silent"}, {}, "\nNO MEMSIM2 ANSWERS ON "},
        {"memsim2 noise", "memsim2", {"--garbage"}, {},
         " ANSWERED \\x00\\xFF#@!?\\r\\n~%\\x1B[7m&* TO MC2N200DN000FF\\r\\n\nRECONNECT THE EMULATOR, THEN RUN AGAIN\n"},
        // Where the line's buffers fill first, the sending itself times
        // out; either way the run says what to do.
        {"memsim2 stops", "memsim2", {"--stop-after", "5000"}, {}, "\nRECONNECT THE EMULATOR, THEN RUN AGAIN\n", 17.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> sim = {c.device, "--boot-delay", "0.3"};
        sim.insert(sim.end(), c.sim.begin(), c.sim.end());
        const Simulator simulator(dir, sim);
        const Sent sent = upload(dir, simulator, c.device, c.options, 32768);
        EXPECT_EQ(sent.run.status, 1);
        EXPECT_NE(sent.run.err.find(c.says), std::string::npos) << sent.run.err;
        EXPECT_NE(sent.run.err.find("THE IMAGE FILE ROM.bin IS WRITTEN AND VERIFIED"), std::string::npos)
            << sent.run.err;
        // One fault, told once: nothing is asked of a device after it.
        EXPECT_EQ(sent.run.err.find("FIRMWARE"), std::string::npos) << sent.run.err;
        EXPECT_EQ(sent.image.size(), 32768u);
        EXPECT_LT(sent.seconds, c.within);
    }
}

// What the device cannot take is refused before the port is opened, which
// would reset the board: the simulator never sees an open.
TEST(Upload, RefusedBeforeThePortOpens) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--upload=emung:PORT", "ROM.HEX", "0", "0", "40960"},
         "\nAN EPROM EMU NG TAKES 2K, 4K, 8K, 16K, 32K OR 64K; THIS IMAGE IS 40960 BYTES\n"},
        {{"--upload=emung:PORT", "ROM.HEX", "0", "0", "128K"},
         "\nAN EPROM EMU NG TAKES 2K, 4K, 8K, 16K, 32K OR 64K; THIS IMAGE IS 131072 BYTES\n"},
        {{"--upload=memsim2:PORT", "ROM.HEX", "0", "0", "640K"},
         "\nA MEMSIM2 TAKES 2K, 4K, 8K, 16K, 32K, 64K, 128K, 256K OR 512K; THIS IMAGE IS 655360 BYTES\n"},
        {{"--upload=memsim2:PORT", "--chip=27C1024", "ROM.HEX", "0", "0", "A"},
         "\nA MEMSIM2 EMULATES 8-BIT PARTS; A 27C1024 IS 16-BIT\n"},
        {{"--upload=emung:PORT", "--lanes=2", "ROM.HEX", "0", "0", "64K"},
         "\n--upload SENDS ONE IMAGE; IT CANNOT BE USED WITH --lanes OR --banks\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        TempDir dir;
        const Simulator simulator(dir, {"emung", "--boot-delay", "0.3"});
        dir.write("ROM.HEX", hex_with_hole(2048));
        std::vector<std::string> args = c.args;
        args[0].replace(args[0].find("PORT"), 4, simulator.port());
        const test::RunOutput run = test::run_in(dir, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_FALSE(dir.exists("ROM.bin"));
        EXPECT_EQ(simulator.log().find("RESET"), std::string::npos) << simulator.log();
    }
}

// A file with a fault still gives its image file, with status 1; such a
// run sends nothing.
TEST(Upload, AFaultyInputIsNotSent) {
    TempDir dir;
    const Simulator simulator(dir, {"emung", "--boot-delay", "0.3"});
    dir.write("ROM.HEX", ":0100000041BF\n:00000001FF\n");
    const test::RunOutput run = test::run_in(dir, {"--upload=emung:" + simulator.port(), "ROM.HEX", "0", "0", "2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("\nNOTHING WAS SENT TO THE EPROM EMU NG: THE INPUT FILE HAS FAULTS\n"), std::string::npos)
        << run.err;
    EXPECT_TRUE(dir.exists("ROM.bin"));
    EXPECT_EQ(simulator.log().find("OPEN"), std::string::npos) << simulator.log();
}

// On a terminal one line shows how far the sending has come, and is taken
// away again at the end; a file gets nothing of it.
TEST(Upload, ProgressOnlyOnATerminal) {
    TempDir dir;
    const Simulator simulator(dir, {"memsim2"});
    dir.write("ROM.HEX", hex_with_hole(65536));
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    std::FILE* err = std::fopen(ptsname(terminal), "w");
    ASSERT_NE(err, nullptr);
    std::FILE* out = std::tmpfile();
    const int status = run({"--upload=memsim2:" + simulator.port(), dir.file("ROM.HEX"), "0", "0", "64K", "-o",
                            dir.file("ROM.bin")},
                           out, err);
    std::fclose(err);
    std::fclose(out);
    EXPECT_EQ(status, 0);
    std::string shown;
    (void)fcntl(terminal, F_SETFL, O_NONBLOCK);
    char chunk[4096];
    for (ssize_t got; (got = read(terminal, chunk, sizeof chunk)) > 0;) shown.append(chunk, static_cast<std::size_t>(got));
    close(terminal);
    EXPECT_EQ(shown.find("\rSENDING TO MEMSIM2: "), 0u) << shown;
    EXPECT_NE(shown.find("65536 OF 65536 BYTES, "), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 72), "\r" + std::string(70, ' ') + "\r") << shown;
    // And where standard error is a file, as in every other test here.
    const Sent sent = upload(dir, simulator, "memsim2", {}, 8192);
    EXPECT_EQ(sent.run.err.find("SENDING"), std::string::npos);
}

// A port that is not there, or not a serial line: the file stays written.
TEST(Upload, PortThatCannotBeHad) {
    TempDir dir;
    dir.write("ROM.HEX", hex_with_hole(2048));
    dir.write("plain", "x");
    for (const char* port : {"/dev/nonexistent-port", "plain"}) {
        SCOPED_TRACE(port);
        const test::RunOutput run = test::run_in(dir, {std::string("--upload=emung:") + port, "ROM.HEX", "0", "0", "2"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(std::string("\nCAN'T OPEN SERIAL PORT: ") + port + "\n"), std::string::npos) << run.err;
        EXPECT_TRUE(dir.exists("ROM.bin"));
    }
}

}  // namespace
}  // namespace zumarok
