// The usage and --help.
#include <string>
#include <vector>

#include "cli/cli.h"
#include "output/chips.h"

namespace zumarok {

namespace {

// Spelt as the program has always printed them ("ADDRESSIN", "'A'IS"):
// scripts and users' notes match these lines.
const char* const USAGE_LINES[] = {
    "\nZUMAROK CONVERTS INTEL HEX FILES TO BINARY FILES.",
    "\nUSAGE: zumarok <INPUT FILE><DEVICE TO ADDRESS> <FILE START ADDRESS> <OUTPUT FILE SIZE>",
    "\n<INPUT FILE> IS THE HEX FILE NAME.",
    "\n<DEVICE TO ADDRESS> IS THE START BUFFER ADDRESSIN RAM. NORMALLY 0.",
    "\n<FILE START ADDRESS> ADDRESS TO BE DOWNLOADED. 'A'IS AUTO.",
    "\n<OUTPUT FILE SIZE> BINARY SIZE VALUE OF OUTPUT FILE. 'A' IS AUTO.",
    "\nOUTPUT BINARY FILE IS SAVED AS <INPUT FILE>.BIN",
};

// What --help adds to the usage: the rules of the arguments and of the
// output name, before the options; the exit statuses after them. Every
// line fits an 80-column console: at most 79 characters, so that none
// wraps there (the usage lines are older, and one is longer).
const char* const HELP_RULES[] = {
    "\n",
    "\nSIZES: UP TO 512 A NUMBER COUNTS IN K (1024 BYTES), FROM 513 ON IN BYTES:",
    "\n32 AND 32K ARE BOTH 32768. A K OR M AFTER THE NUMBER COUNTS IT IN K OR IN M",
    "\n(1048576 BYTES) WHATEVER ITS VALUE: 1024K IS 1M.",
    "\nAN IMAGE HOLDS AT MOST 1048560 BYTES, OR 64M WITH --i32hex, --lanes OR --swap",
    "\nOR FROM S-RECORDS OR A BINARY FILE.",
    "\nA START OR SIZE THAT BEGINS WITH A (A, AUTO) IS AUTOMATIC: THE START IS THE",
    "\nFILE'S LOWEST ADDRESS ROUNDED DOWN TO 8K, THE SIZE WHAT THE FILE'S DATA SPANS.",
    "\nA START ADDRESS THAT BEGINS WITH THE DIGIT A IS WRITTEN WITH A 0 BEFORE IT:",
    "\n0A000. THE DEVICE ADDRESS HAS NO AUTOMATIC FORM.",
    "\nTHE IMAGE FILE IS NAMED AFTER THE INPUT FILE: ITS NAME UP TO THE FIRST '.' OR",
    "\nTHE 8TH CHARACTER, WITH .bin (PROG.HEX GIVES PROG.bin), BESIDE IT;",
    "\n--output NAMES IT INSTEAD. IT IS REPLACED ONLY BY A WHOLE, VERIFIED NEW IMAGE:",
    "\nA RUN THAT FAILS LEAVES IT AS IT WAS.",
    "\n",
    "\nOPTIONS, BEFORE OR AMONG THE ARGUMENTS (A VALUE AFTER = OR AS THE NEXT ONE):",
};
const char* const HELP_STATUS[] = {
    "\n",
    "\nEXIT STATUS: 0 WHEN THE IMAGE WAS WRITTEN AND VERIFIED FROM A FILE WITHOUT",
    "\nFAULTS; 1 OTHERWISE. A CHECKSUM ERROR OR A CHARACTER THAT IS NOT A HEX DIGIT",
    "\nSTILL WRITES THE IMAGE, WITH STATUS 1.",
    "\n",
};

// The parts that --chip knows, by their width, as many to a line as fit
// 79 columns.
std::vector<std::string> part_lines() {
    std::vector<std::string> lines{"\n", "\nPARTS FOR --chip (THE C AFTER 27 MAY BE LEFT OUT):"};
    for (const int width : {1, 2}) {
        std::string line = width == 1 ? "\n   8-BIT:" : "\n  16-BIT:";
        bool first = true;
        for (const Chip& chip : all_chips()) {
            if (chip.width != width) continue;
            std::string item = chip.name;
            item.append(" (");
            item.append(chip.size >= 1 << 20 ? std::to_string(chip.size >> 20) : std::to_string(chip.size >> 10));
            item.append(chip.size >= 1 << 20 ? "M)" : "K)");
            const char* between = first ? " " : ", ";
            // The line feed at its start is no column; a comma may follow.
            if (line.size() - 1 + std::string(between).size() + item.size() + 1 > 79) {
                line.append(",");
                lines.push_back(line);
                line = "\n         ";
                between = " ";
            }
            line.append(between);
            line.append(item);
            first = false;
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

void print_usage(const Console& console) {
    for (const char* line : USAGE_LINES) console.error("%s", line);
}

void print_help(const Console& console) {
    for (const char* line : USAGE_LINES) console.print("%s", line);
    for (const char* line : HELP_RULES) console.print("%s", line);
    for (const std::string& line : option_help_lines()) console.print("%s", line.c_str());
    for (const std::string& line : part_lines()) console.print("%s", line.c_str());
    for (const char* line : HELP_STATUS) console.print("%s", line);
}

}  // namespace zumarok
