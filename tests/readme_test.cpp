// The README's transcripts of real runs, run again: each command the README
// shows on an example file, with what it prints (both streams, as a terminal
// shows them) and the status it gives, so that a changed message cannot
// leave the README behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "support.h"

namespace zumarok {
namespace {

using test::TempDir;

// One command of a transcript: its arguments, the lines it prints ("..."
// standing for any lines), and the status that `echo $?` shows, if it does.
struct Transcript {
    int line = 0;  // in the README
    std::vector<std::string> args;
    std::vector<std::string> expected;
    int status = -1;
};

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

// The transcripts: indented blocks whose commands run the built program
// (from the examples folder). Checking stops at the first other command.
std::vector<Transcript> transcripts(const std::string& readme) {
    const std::string run = "$ ../build/zumarok ";
    const std::string run_in_examples = "$ cd examples && ../build/zumarok ";
    std::vector<Transcript> found;
    std::istringstream lines(readme);
    bool in_transcript = false;
    bool awaiting_status = false;
    // Blank lines count only when more of the block follows them.
    int blanks = 0;
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const bool indented = line.rfind("    ", 0) == 0;
        if (!indented && !line.empty()) in_transcript = false;
        if (!indented) {
            ++blanks;
            continue;
        }
        if (in_transcript && !awaiting_status)
            for (; blanks > 0; --blanks) found.back().expected.emplace_back();
        blanks = 0;
        const std::string text = trimmed(line.substr(4));
        std::string command;
        if (text.rfind(run, 0) == 0) command = text.substr(run.size());
        if (text.rfind(run_in_examples, 0) == 0) command = text.substr(run_in_examples.size());
        if (!command.empty()) {
            Transcript t;
            t.line = number;
            std::istringstream words(command);
            for (std::string word; words >> word;) t.args.push_back(word);
            found.push_back(t);
            in_transcript = true;
            awaiting_status = false;
        } else if (in_transcript && text == "$ echo $?") {
            awaiting_status = true;
        } else if (in_transcript && awaiting_status) {
            found.back().status = std::stoi(text);
            awaiting_status = false;
        } else if (in_transcript && text.rfind("$ ", 0) == 0) {
            in_transcript = false;
        } else if (in_transcript) {
            found.back().expected.push_back(text);
        }
    }
    return found;
}

// Whether `got` matches `expected`, where a "..." line matches any lines.
bool matches(const std::vector<std::string>& expected, std::size_t e, const std::vector<std::string>& got,
             std::size_t g) {
    if (e == expected.size()) return g == got.size();
    if (expected[e] == "...") {
        for (std::size_t skip = g; skip <= got.size(); ++skip)
            if (matches(expected, e + 1, got, skip)) return true;
        return false;
    }
    return g < got.size() && got[g] == expected[e] && matches(expected, e + 1, got, g + 1);
}

// The port a transcript sends to, which the tests' simulator stands for;
// and the time a sending took, which no two runs share.
const std::string README_PORT = "/dev/ttyUSB0";
std::string untimed(const std::string& line) {
    static const std::regex took(" IN [0-9]+\\.[0-9] S");
    return std::regex_replace(line, took, " IN ... S");
}

TEST(Readme, TranscriptsAreWhatTheProgramPrints) {
    const std::string readme = test::read_file(ZUMAROK_README);
    const std::vector<Transcript> all = transcripts(readme);
    ASSERT_GE(all.size(), 4u) << "the README's transcripts were not found";
    for (const Transcript& t : all) {
        SCOPED_TRACE("README.md line " + std::to_string(t.line));
        TempDir dir;
        for (const auto& entry : std::filesystem::directory_iterator(test::path_of(ZUMAROK_EXAMPLES)))
            dir.write(entry.path().filename().string(), test::read_file(entry.path().string()));
        // A transcript that sends to an emulator sends to the simulator.
        std::vector<std::string> args = t.args;
        std::optional<test::Simulator> device;
        bool unreachable = false;
        for (std::string& arg : args) {
            const std::size_t at = arg.find(":" + README_PORT);
            if (arg.rfind("--upload=", 0) != 0 || at == std::string::npos) continue;
            device.emplace(dir, std::vector<std::string>{arg.substr(9, at - 9), "--boot-delay", "0.3"});
            unreachable = device->port().empty();
            arg.replace(at + 1, README_PORT.size(), device->port());
        }
        // Where the system has no simulator to run, the transcript is not run.
        if (unreachable) continue;
        const test::ProgramRun got = test::run_program(dir, args, true);
        std::vector<std::string> printed;
        std::istringstream lines(got.out);
        for (std::string line; std::getline(lines, line);) {
            if (device)
                for (std::size_t at; (at = line.find(device->port())) != std::string::npos;)
                    line.replace(at, device->port().size(), README_PORT);
            printed.push_back(untimed(trimmed(line)));
        }
        std::vector<std::string> expected;
        for (const std::string& line : t.expected) expected.push_back(untimed(line));
        EXPECT_TRUE(matches(expected, 0, printed, 0)) << "printed:\n" << got.out;
        if (t.status >= 0) {
            EXPECT_EQ(got.status, t.status);
        }
    }
}

}  // namespace
}  // namespace zumarok
