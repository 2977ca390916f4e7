// Banks and lanes of images made for chips, byte for byte against objcopy's
// interleaving (POSIX: objcopy is run through the shell).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace zumarok {
namespace {

using test::RunOutput;
using test::hex_text;
using test::random_bytes;
using test::TempDir;



bool objcopy_runs() { return std::system("objcopy --version >/dev/null 2>&1") == 0; }

// objcopy's binary-to-binary copy of `in` to `out` in `dir`, with `options`.
bool objcopy(const TempDir& dir, const std::string& in, const std::string& out, const std::string& options) {
    const std::string command =
        "objcopy -I binary -O binary " + options + " '" + dir.file(in) + "' '" + dir.file(out) + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// Every bank's and lane's file against objcopy: the bank cut from the image
// (objcopy --interleave with the whole image as the block and the bank as
// the width), then its lanes interleaved out of it. A second run gives the
// same files and the same report.
TEST(ChipSet, BanksAndLanesMatchObjcopy) {
    ASSERT_TRUE(objcopy_runs()) << "objcopy (GNU binutils) cannot run: it is what the files are compared with";
    const struct {
        std::vector<std::string> options;
        std::int64_t part;
        int banks;
        int lanes;
        int width;
    } layouts[] = {
        {{"--chip=2764", "--banks=4"}, 8192, 4, 1, 1},
        {{"--chip=2764", "--banks=2", "--lanes=2"}, 8192, 2, 2, 1},
        {{"--chip=2716", "--banks=3", "--lanes=4", "--lane-width=2"}, 2048, 3, 4, 2},
        {{"--chip=2732", "--banks=2", "--lanes=3", "--lane-width=4"}, 4096, 2, 3, 4},
        // A 16-bit part's lanes are a word wide.
        {{"--chip=27C1024", "--banks=2", "--lanes=2"}, 131072, 2, 2, 2},
        {{"--chip=27C1024", "--lanes=2", "--lane-width=1"}, 131072, 1, 2, 1},
        {{"--chip=27C400", "--banks=2"}, 524288, 2, 1, 1},
    };
    for (const auto& l : layouts) {
        const std::int64_t bank = l.part * l.lanes;
        const std::int64_t total = bank * l.banks;
        std::string trace;
        for (const std::string& option : l.options) trace += option + " ";
        SCOPED_TRACE(trace);
        TempDir dir;
        dir.write("IMG.raw", random_bytes(static_cast<std::size_t>(total), static_cast<unsigned>(total)));
        std::vector<std::string> args = l.options;
        for (const char* arg : {"--format=binary", "-o", "ROM.bin", "IMG.raw", "0", "0", "A"}) args.push_back(arg);
        const RunOutput first = test::run_in(dir, args);
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        EXPECT_EQ(first.err, "");
        std::vector<std::string> files;
        std::size_t said = 0;
        for (int b = 0; b < l.banks; ++b) {
            const std::string cut = "bank" + std::to_string(b);
            ASSERT_TRUE(objcopy(dir, "IMG.raw", cut,
                                "--interleave=" + std::to_string(total) + " --interleave-width=" +
                                    std::to_string(bank) + " --byte=" + std::to_string(b * bank)));
            for (int lane = 0; lane < l.lanes; ++lane) {
                std::string name = "ROM";
                // Appended piece by piece: GCC 12 warns falsely (-Wrestrict)
                // about "x" + std::string.
                if (l.banks > 1) name.append(".b").append(std::to_string(b));
                if (l.lanes > 1) name.append(".").append(std::to_string(lane));
                name += ".bin";
                files.push_back(name);
                SCOPED_TRACE(name);
                std::string expected;
                if (l.lanes == 1) {
                    expected = dir.read(cut);
                } else {
                    ASSERT_TRUE(objcopy(dir, cut, "lane",
                                        "--interleave=" + std::to_string(l.lanes * l.width) + " --interleave-width=" +
                                            std::to_string(l.width) + " --byte=" + std::to_string(lane * l.width)));
                    expected = dir.read("lane");
                }
                ASSERT_EQ(static_cast<std::int64_t>(expected.size()), l.part);
                EXPECT_TRUE(dir.read(name) == expected) << "differs from objcopy's";
                // Which image offsets the file holds, before its lines.
                std::string line = "\n";
                if (l.banks > 1)
                    line.append("BANK ").append(std::to_string(b)).append(" OF ").append(std::to_string(l.banks));
                if (l.banks > 1 && l.lanes > 1) line += ", ";
                if (l.lanes > 1)
                    line.append("LANE ").append(std::to_string(lane)).append(" OF ").append(std::to_string(l.lanes));
                line += ": IMAGE OFFSETS ";
                for (int group = 0; group < 3; ++group) {
                    const std::int64_t at = b * bank + (group * l.lanes + lane) * l.width;
                    line += hex_text(static_cast<std::uint64_t>(at), 1);
                    if (l.width > 1) line.append("-").append(hex_text(static_cast<std::uint64_t>(at + l.width - 1), 1));
                    line += group < 2 ? ", " : " ...";
                }
                line += "\nOUTPUT FILE '" + name + "'";
                const std::size_t at = first.out.find(line, said);
                EXPECT_NE(at, std::string::npos) << line << "\nin:" << first.out;
                if (at != std::string::npos) said = at;
            }
        }
        std::vector<std::string> before;
        for (const std::string& name : files) before.push_back(dir.read(name));
        const RunOutput second = test::run_in(dir, args);
        EXPECT_EQ(second.status, 0);
        EXPECT_EQ(second.out, first.out);
        for (std::size_t k = 0; k < files.size(); ++k) EXPECT_TRUE(dir.read(files[k]) == before[k]) << files[k];
    }
}

}  // namespace
}  // namespace zumarok
