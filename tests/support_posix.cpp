// Test helpers that differ by system: POSIX.
#include <sys/wait.h>

#include <cstdlib>

#include "support.h"

namespace zumarok::test {

const char* const NOT_RUN_HERE = "";

ProgramRun run_program(const TempDir& dir, const std::vector<std::string>& args, bool merged) {
    std::string command = "cd '" + dir.path() + "' &&";
    for (const std::string& word : program_command()) command += " '" + word + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += merged ? " > out 2>&1" : " > out 2> err";
    const int raw = std::system(command.c_str());
    ProgramRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", ""};
    if (dir.exists("out")) run.out = dir.read("out");
    if (dir.exists("err")) run.err = dir.read("err");
    return run;
}

std::string native_lines(const std::string& text) { return text; }

}  // namespace zumarok::test
