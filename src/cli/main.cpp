// The zumarok command: hands the arguments to the run and returns its status.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return zumarok::run(args, stdout, stderr);
}
