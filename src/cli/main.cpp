// The zumarok command: hands the arguments to the run and returns its status.
#include <cstdio>

#include "cli/cli.h"
#include "sys/sys.h"

int main(int argc, char** argv) { return zumarok::run(zumarok::sys::start(argc, argv), stdout, stderr); }
