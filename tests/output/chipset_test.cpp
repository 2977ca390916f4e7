// Images made for chips, as whole runs: the sizes the parts hold, banks and
// lanes, mirroring, checksums written into the image, word sums of 16-bit
// files, and --strict.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace zumarok {
namespace {

using test::BANNER;
using test::record;
using test::RunOutput;
using test::hex_text;
using test::random_bytes;
using test::TempDir;

// No data, address 0, type 01, and the checksum FF, since 01 + FF is 0 modulo 256.
const std::string END = ":00000001FF\n";
// Ends the messages about a bad option. Faults found later, such as a size that does not suit the
// part, are told without it.
const std::string USAGE = test::USAGE + "\n";

// Intel HEX of `bytes` from `address` on, 16 to a record, below 64K.
std::string hex_of(const std::string& bytes, unsigned address) {
    // Gives no end record, so that pieces at several addresses can be joined before END is added.
    // Empty bytes give an empty text.
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        // substr stops at the end of the bytes, so the last record may be shorter than 16.
        const std::string piece = bytes.substr(at, 16);
        text += record(0, address + static_cast<unsigned>(at), {piece.begin(), piece.end()});
    }
    return text;
}



// The report line of one file the size of a part.
std::string size_line(const std::string& name, std::int64_t bytes, const std::string& part) {
    // The division drops any rest and ".0" is fixed text, so this holds for whole multiples of
    // 1024 bytes, as the sizes of the parts are.
    return "\nOUTPUT FILE '" + name + "' IS " + std::to_string(bytes / 1024) + ".0K LONG, FOR A " + part;
}

// Bit by bit, apart from the program's tables.
std::uint32_t crc32_bitwise(const std::string& bytes) {
    // The CRC-32 with its bits reflected: it starts from all ones, takes the lowest bit first and
    // is inverted at the end. For "123456789" that gives CBF43926.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // Without the cast a signed char of 80 or above would be extended with ones and change the
        // upper 24 bits of the CRC too.
        crc ^= static_cast<unsigned char>(c);
        // The bit shifted out decides whether the polynomial is applied; eight rounds use up one
        // byte.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

// The 16-bit sum of a file's little-endian words.
unsigned word_sum(const std::string& bytes) {
    // The bytes 01 02 03 04 are the words 0201 and 0403 and give 0604. A last byte without a
    // partner is left out. The sum may wrap in 32 bits without harm, since the low 16 bits are
    // kept and they do not change by it.
    unsigned sum = 0;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2)
        sum += static_cast<unsigned char>(bytes[at]) + 256u * static_cast<unsigned char>(bytes[at + 1]);
    return sum & 0xFFFFu;
}

// A little program at 100 and its last bytes up to 7FFF: 32K from 0.
const std::string PROG =
    record(0, 0x100, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}) + hex_of(random_bytes(16, 1), 0x7FF0) + END;

// PROG needs 32K from 0, so a smaller part appears here only in numbers that hold it: four banks
// of 2764 are 4 * 8192 = 32768, and two lanes of 27128 are 2 * 16384. A larger part gives a file
// of its full size.
TEST(ChipSet, SizesArePartsTimesLanesTimesBanks) {
    const struct {
        std::vector<std::string> options;
        // A lets the parts decide. A given size must be the total over all files, not the size of
        // one: 128 for four 27256 is 131072 bytes. A small plain number counts in K, so 32, 32K
        // and 32768 are the same size.
        const char* size;
        // The part as the report names it, the files and each one's size.
        const char* part;
        std::vector<std::string> files;
        std::int64_t file_size;
    } cases[] = {
        {{"--chip=27256"}, "A", "27256", {"PROG.bin"}, 32768},
        {{"--chip=27C256"}, "32", "27256", {"PROG.bin"}, 32768},
        {{"--chip=27c256"}, "32768", "27256", {"PROG.bin"}, 32768},
        {{"--chip=28c256"}, "32K", "28C256", {"PROG.bin"}, 32768},
        {{"--chip=27C1001"}, "A", "27C010", {"PROG.bin"}, 131072},
        {{"--chip=27801"}, "1M", "27C080", {"PROG.bin"}, 1048576},
        {{"--chip=27C322"}, "A", "27C322", {"PROG.bin"}, 4194304},
        {{"--chip=2764", "--banks=4"}, "A", "2764", {"PROG.b0.bin", "PROG.b1.bin", "PROG.b2.bin", "PROG.b3.bin"}, 8192},
        {{"--chip=27128", "--lanes=2"}, "32K", "27128", {"PROG.0.bin", "PROG.1.bin"}, 16384},
        {{"--chip=27256", "--lanes=2", "--banks=2"},
         "128",
         "27256",
         {"PROG.b0.0.bin", "PROG.b0.1.bin", "PROG.b1.0.bin", "PROG.b1.1.bin"},
         32768},
        {{"--chip=27C1024", "--lanes=2"}, "256K", "27C1024", {"PROG.0.bin", "PROG.1.bin"}, 131072},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        // The file comes first, and the last two are the start address and the size, which the
        // tests below vary.
        for (const char* arg : {"PROG.HEX", "0", "0", c.size}) args.push_back(arg);
        SCOPED_TRACE(args[0] + " " + args.back());
        TempDir dir;
        dir.write("PROG.HEX", PROG);
        const RunOutput got = test::run_in(dir, args);
        EXPECT_EQ(got.status, 0) << got.out << got.err;
        EXPECT_EQ(got.err, "");
        for (const std::string& name : c.files) {
            // The full stop right after the part makes sure that nothing else, such as a count of
            // copies, follows it.
            const std::string line = size_line(name, c.file_size, c.part) + ".";
            EXPECT_NE(got.out.find(line), std::string::npos) << line << "\nin:" << got.out;
            ASSERT_TRUE(dir.exists(name)) << name;
            const std::string bytes = dir.read(name);
            EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), c.file_size) << name;
            // Two lanes would put every other digit in the other file, so the text is looked for
            // only where the image is one file.
            if (c.files.size() == 1) {
                EXPECT_EQ(bytes.substr(0x100, 9), "123456789");
            }
        }
    }
}

TEST(ChipSet, WhatThePartsCannotHoldIsRefused) {
    // The sizes fail by their remainder: 1000 is 3 * 333 + 1; 2 banks of 3 lanes, each 2 bytes
    // wide, make a round of 12, and 1030 leaves 10; 2 banks of swap groups of 4 make 8, and 1028
    // leaves 4. The messages give bytes, so the size 16 is told as 16384.
    const struct {
        const char* name;
        std::vector<std::string> args;
        // The banner tells the two stages apart. A bad option ends the run before it is printed; a
        // size that does not suit the layout is found after it.
        std::string out;
        std::string err;
    } cases[] = {
        {"a size that is not the part's",
         {"--chip=27256", "PROG.HEX", "0", "0", "65536"},
         BANNER,
         "\nOUTPUT FILE SIZE 65536 IS NOT WHAT --chip=27256 HOLDS: 32768\n"},
        {"nor is a smaller one",
         {"--chip=27C256", "PROG.HEX", "0", "0", "16"},
         BANNER,
         "\nOUTPUT FILE SIZE 16384 IS NOT WHAT --chip=27C256 HOLDS: 32768\n"},
        {"several parts",
         {"--chip=27256", "--lanes=2", "--banks=2", "PROG.HEX", "0", "0", "65536"},
         BANNER,
         "\nOUTPUT FILE SIZE 65536 IS NOT WHAT 4 OF --chip=27256 HOLD: 131072\n"},
        {"a size that is not a number",
         {"--chip=27256", "PROG.HEX", "0", "0", "32Q"},
         BANNER,
         "\nOUTPUT FILE SIZE IS NOT A DECIMAL NUMBER OF BYTES, K OR M: 32Q\n"},
        {"banks without a part: a multiple of the banks",
         {"--banks=3", "PROG.HEX", "0", "0", "1000"},
         BANNER,
         "\nOUTPUT FILE SIZE 1000 IS NOT A MULTIPLE OF 3\n"},
        {"of the banks times the lanes' round",
         {"--banks=2", "--lanes=3", "--lane-width=2", "PROG.HEX", "0", "0", "1030"},
         BANNER,
         "\nOUTPUT FILE SIZE 1030 IS NOT A MULTIPLE OF 12\n"},
        {"and of the swap's group",
         {"--banks=2", "--swap=4", "PROG.HEX", "0", "0", "1028"},
         BANNER,
         "\nOUTPUT FILE SIZE 1028 IS NOT A MULTIPLE OF 8\n"},
        {"a part no table lists",
         {"--chip=27C999", "PROG.HEX", "0", "0", "A"},
         "",
         "\nINVALID VALUE FOR --chip: '27C999'; IT IS A PART THAT --help LISTS" + USAGE},
        {"a name with more after it",
         {"--chip=27256X", "PROG.HEX", "0", "0", "A"},
         "",
         "\nINVALID VALUE FOR --chip: '27256X'; IT IS A PART THAT --help LISTS" + USAGE},
        {"no name",
         {"--chip=", "PROG.HEX", "0", "0", "A"},
         "",
         "\nINVALID VALUE FOR --chip: ''; IT IS A PART THAT --help LISTS" + USAGE},
        {"one bank",
         {"--banks=1", "PROG.HEX", "0", "0", "A"},
         "",
         "\nINVALID VALUE FOR --banks: '1'; IT IS 2 TO 16" + USAGE},
        {"seventeen banks",
         {"--banks=17", "PROG.HEX", "0", "0", "A"},
         "",
         "\nINVALID VALUE FOR --banks: '17'; IT IS 2 TO 16" + USAGE},
        {"mirroring without a part", {"--mirror", "PROG.HEX", "0", "0", "A"}, "", "\n--mirror NEEDS --chip" + USAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("PROG.HEX", PROG);
        dir.write("PROG.bin", "old");
        const RunOutput got = test::run_in(dir, c.args);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(dir.read("PROG.bin"), "old");
        // The input and the old image are the two entries expected. A third would be an output or
        // a temporary file left behind by a run that was refused.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
                  2);
    }
}

TEST(ChipSet, DataBeyondThePartsFailsTheRun) {
    // The bytes outside are told first, then how much the file needs.
    const struct {
        // The data is 0x800 bytes from 2000 in 128 records, then 16 bytes at 7FF0 in record 129.
        // One 2764 from 0 ends at 1FFF, so all 2064 bytes lie outside, and the file would have to
        // reach 7FFF, which is 32768 bytes. From 2000 the need falls to 0x6000 = 24576, and an
        // image of 8192 or 16384 bytes loses just the last record.
        std::vector<std::string> options;
        // A starts at the lowest data address, 2000, and so gives the same need as 02000 written
        // out.
        const char* start;
        std::string err;
    } cases[] = {
        {{"--chip=2764"},
         "0",
         "\nPROG.HEX:1:1: 2064 BYTES OF 129 RECORDS LIE OUTSIDE THE IMAGE, FROM ADDRESS 2000"
         "\n--chip=2764 HOLDS 8192 BYTES; THE FILE'S DATA NEEDS 32768 FROM THE FILE START\n"},
        {{"--chip=2764", "--banks=2"},
         "A",
         "\nPROG.HEX:129:1: 16 BYTES OF 1 RECORD LIE OUTSIDE THE IMAGE, FROM ADDRESS 7FF0"
         "\n2 OF --chip=2764 HOLD 16384 BYTES; THE FILE'S DATA NEEDS 24576 FROM THE FILE START\n"},
        {{"--chip=2716", "--lanes=4"},
         "02000",
         "\nPROG.HEX:129:1: 16 BYTES OF 1 RECORD LIE OUTSIDE THE IMAGE, FROM ADDRESS 7FF0"
         "\n4 OF --chip=2716 HOLD 8192 BYTES; THE FILE'S DATA NEEDS 24576 FROM THE FILE START\n"},
    };
    // From 2000 to 27FF, then 16 bytes at 7FF0.
    const std::string hex = hex_of(random_bytes(0x800, 2), 0x2000) + hex_of(random_bytes(16, 3), 0x7FF0) + END;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.start);
        TempDir dir;
        dir.write("PROG.HEX", hex);
        std::vector<std::string> args = c.options;
        for (const char* arg : {"PROG.HEX", "0", c.start, "A"}) args.push_back(arg);
        RunOutput got = test::run_in(dir, args);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, c.err + "\nNO FILE WAS WRITTEN\n");
        // The run must fail before it reports an output, not write a file and then complain.
        EXPECT_EQ(got.out.find("OUTPUT FILE"), std::string::npos) << got.out;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
                  1);
        // An old image stays.
        dir.write("PROG.bin", "old");
        // With banks or lanes the outputs have other names, so an old PROG.bin would not be a file
        // that the run replaces, and the message would not name it.
        if (c.options.size() == 1) {
            got = test::run_in(dir, args);
            EXPECT_EQ(got.err, c.err + "\nNO FILE WAS REPLACED: PROG.bin IS AS IT WAS\n");
            EXPECT_EQ(dir.read("PROG.bin"), "old");
        }
    }
}

TEST(ChipSet, ALanesFileIsNamedAfterItsBank) {
    // The bank's part of the name, then the lane's, with or without an
    // extension to put them before.
    const struct {
        // The numbers go before the last extension alone: rom.x.bin becomes rom.x.b0.0.bin. In
        // d.x/rom the dot belongs to the directory, so the name counts as one without an extension
        // and the numbers go at its end.
        std::vector<std::string> options;
        std::vector<std::string> files;
    } cases[] = {
        {{}, {"PROG.b0.0.bin", "PROG.b0.1.bin", "PROG.b1.0.bin", "PROG.b1.1.bin"}},
        {{"-o", "rom.x.bin"}, {"rom.x.b0.0.bin", "rom.x.b0.1.bin", "rom.x.b1.0.bin", "rom.x.b1.1.bin"}},
        {{"-o", "rom"}, {"rom.b0.0", "rom.b0.1", "rom.b1.0", "rom.b1.1"}},
        {{"-o", "d.x/rom"}, {"d.x/rom.b0.0", "d.x/rom.b0.1", "d.x/rom.b1.0", "d.x/rom.b1.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files[0]);
        TempDir dir;
        dir.write("PROG.HEX", PROG);
        // Made for all rows to keep the loop plain; the row that writes to d.x/rom uses it.
        std::filesystem::create_directory(test::path_of(dir.file("d.x")));
        std::vector<std::string> args = c.options;
        // Two banks of two 2764 hold 4 * 8192 = 32768 bytes, just what PROG needs, so that the
        // naming is all that can fail here.
        args.insert(args.end(), {"--chip=2764", "--banks=2", "--lanes=2", "PROG.HEX", "0", "0", "A"});
        const RunOutput got = test::run_in(dir, args);
        EXPECT_EQ(got.status, 0) << got.err;
        // The search for a name starts where the one before was found, so the report must list the
        // files in the order of the table: all lanes of bank 0, then those of bank 1.
        std::size_t said = 0;
        for (const std::string& name : c.files) {
            EXPECT_TRUE(dir.exists(name)) << name;
            said = got.out.find("\nOUTPUT FILE '" + name + "'", said);
            EXPECT_NE(said, std::string::npos) << name << "\nin:" << got.out;
            // A further search from npos would find nothing and only repeat the failure for the
            // names that are left.
            if (said == std::string::npos) break;
        }
    }
}

TEST(ChipSet, AMirroredImageRepeatsInEveryFile) {
    // 2000 to 2FFF: 4K from the automatic start 2000.
    const std::string built = random_bytes(0x1000, 4);
    const std::string hex = hex_of(built, 0x2000) + END;
    // The copies are what a bank holds divided by the image. A 27256 takes 32768 / 8192 = 4; two
    // lanes of it make a bank of 65536 and take 8; with two banks of 2764 each bank counts for
    // itself, 8192 / 4096 = 2. A single copy is no mirroring, and the report then leaves the count
    // out.
    const struct {
        std::vector<std::string> options;
        const char* size;
        // The built image, the files and the copies the report tells: how
        // often the image repeats in each bank.
        std::size_t image;
        std::vector<std::string> files;
        int copies;
    } cases[] = {
        {{"--chip=27256"}, "8K", 8192, {"PROG.bin"}, 4},
        {{"--chip=27256"}, "A", 4096, {"PROG.bin"}, 8},
        {{"--chip=2764"}, "8K", 8192, {"PROG.bin"}, 1},
        {{"--chip=27256", "--lanes=2"}, "8K", 8192, {"PROG.0.bin", "PROG.1.bin"}, 8},
        {{"--chip=2764", "--banks=2"}, "A", 4096, {"PROG.b0.bin", "PROG.b1.bin"}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        for (const char* arg : {"--mirror", "PROG.HEX", "0", "A", c.size}) args.push_back(arg);
        SCOPED_TRACE(args[0] + " " + args[1] + " " + c.size);
        TempDir dir;
        dir.write("PROG.HEX", hex);
        const RunOutput got = test::run_in(dir, args);
        EXPECT_EQ(got.status, 0) << got.out << got.err;
        EXPECT_EQ(got.err, "");
        std::string image = built;
        // A size of 8K is larger than the 4K of data. The rest is filled with zeros, and that
        // filling is part of what repeats.
        image.resize(c.image, '\0');
        const std::size_t lanes = c.options.size() > 1 && c.options[1] == "--lanes=2" ? 2 : 1;
        // Each file holds its share of the image, over and over.
        std::string share;
        // With one lane the step is 1 and the share is the whole image; that holds for banks too,
        // as each of them repeats it. With two lanes the loop below builds the share again for
        // each file.
        for (std::size_t at = 0; at < image.size(); at += lanes) share += image[at];
        for (std::size_t k = 0; k < c.files.size(); ++k) {
            const std::string& name = c.files[k];
            SCOPED_TRACE(name);
            const std::string bytes = dir.read(name);
            if (lanes == 2) {
                share.clear();
                // File k starts at byte k and takes every second one, so an image of 8192 bytes
                // leaves a share of 4096, which its file of 32768 repeats 8 times.
                for (std::size_t at = k; at < image.size(); at += 2) share += image[at];
            }
            // Checked first, because the count of copies below is rounded down and would hide a
            // part of a copy at the end.
            ASSERT_EQ(bytes.size() % share.size(), 0u);
            EXPECT_TRUE(bytes == test::repeat(share, static_cast<int>(bytes.size() / share.size())));
            std::string line = "\nOUTPUT FILE '" + name + "' IS " + std::to_string(bytes.size() / 1024) + ".0K LONG";
            // Cuts off the seven characters of "--chip=". This works because the table spells the
            // parts the way the report does.
            line += ", FOR A " + c.options[0].substr(7);
            if (c.copies > 1) line += ", MIRRORED " + std::to_string(c.copies) + " TIMES";
            EXPECT_NE(got.out.find(line + ".\n"), std::string::npos) << line << "\nin:" << got.out;
        }
    }
}

TEST(ChipSet, AMirroredImageMustDivideABank) {
    // What has to come out even is the image in a bank, all its lanes together: 65536 / 24576 is
    // no whole number, nor is 32768 / 24576. An image of 64K is larger than its 32K bank and fails
    // by the same rule. With several lanes the message names the bank instead of one part.
    const struct {
        std::vector<std::string> options;
        const char* size;
        std::string err;
    } cases[] = {
        {{"--chip=27256"}, "24K", "\nAN IMAGE OF 24576 BYTES DOES NOT DIVIDE A 27256'S 32768\n"},
        {{"--chip=27256"}, "64K", "\nAN IMAGE OF 65536 BYTES DOES NOT DIVIDE A 27256'S 32768\n"},
        {{"--chip=27256", "--lanes=2"},
         "24K",
         "\nAN IMAGE OF 24576 BYTES DOES NOT DIVIDE WHAT A BANK OF 2 OF --chip=27256 HOLDS: 65536\n"},
        // The span 2000-37FF, 6K.
        {{"--chip=2764"}, "A", "\nAN IMAGE OF 6144 BYTES DOES NOT DIVIDE A 2764'S 8192\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        for (const char* arg : {"--mirror", "PROG.HEX", "0", "A", c.size}) args.push_back(arg);
        SCOPED_TRACE(args[0] + " " + c.size);
        TempDir dir;
        // 0x1800 bytes are the 6144 that the automatic size finds.
        dir.write("PROG.HEX", hex_of(random_bytes(0x1800, 5), 0x2000) + END);
        const RunOutput got = test::run_in(dir, args);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
                  1);
    }
}

// Nine bytes, at offsets 0 to 8, so a checksum at 9 follows them directly and covers just them by
// default.
const std::string CHECK = "123456789";

TEST(ChipSet, ChecksumsGiveTheStandardCheckValues) {
    // "123456789" at 0, each checksum right after it at 9.
    const struct {
        const char* kind;
        std::string line;
        // Taken from a literal, which ends at its first zero byte; none of these values has one.
        std::string bytes;
    } cases[] = {
        {"crc16be", "CRC16, BIG-ENDIAN, OF IMAGE OFFSETS 0-8: 29B1", "\x29\xB1"},
        {"crc16le", "CRC16, LITTLE-ENDIAN, OF IMAGE OFFSETS 0-8: 29B1", "\xB1\x29"},
        {"CRC32BE", "CRC32, BIG-ENDIAN, OF IMAGE OFFSETS 0-8: CBF43926", "\xCB\xF4\x39\x26"},
        {"crc32le", "CRC32, LITTLE-ENDIAN, OF IMAGE OFFSETS 0-8: CBF43926", "\x26\x39\xF4\xCB"},
        {"sum16be", "SUM16, BIG-ENDIAN, OF IMAGE OFFSETS 0-8: 01DD", "\x01\xDD"},
        {"Sum16le", "SUM16, LITTLE-ENDIAN, OF IMAGE OFFSETS 0-8: 01DD", "\xDD\x01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir dir;
        dir.write("PROG.HEX", hex_of(CHECK, 0) + END);
        // The kinds are given in mixed case on purpose, while the report names them in capitals.
        const RunOutput got =
            test::run_in(dir, {std::string("--checksum=") + c.kind + "@9", "PROG.HEX", "0", "0", "1K"});
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, "");
        // After the address report, before the file's lines.
        const std::string told = "FROM 0 TO 8.\nCHECKSUM " + c.line + ", WRITTEN AT 9.\nOUTPUT FILE 'PROG.bin'";
        // One search over the three joined lines checks their order as well as their text.
        EXPECT_NE(got.out.find(told), std::string::npos) << got.out;
        std::string expected = CHECK + c.bytes;
        // The rest of the 1K is zero, which also shows that the checksum wrote no more than its
        // own bytes.
        expected.resize(1024, '\0');
        EXPECT_TRUE(dir.read("PROG.bin") == expected);
    }
}

TEST(ChipSet, AnOptionRomSumsToZero) {
    // A PC option ROM: 55 AA, its length in 512-byte blocks, code, and a
    // last byte that makes the sum of all 2K bytes 0 modulo 256.
    std::string rom = "\x55\xAA\x04" + random_bytes(0x200, 6);
    TempDir dir;
    dir.write("PROG.HEX", hex_of(rom, 0xC000) + END);
    // The length byte 04 stands for 4 * 512 = 2048 bytes, the size of a 2716, and 7FF is the last
    // offset in it. The start 0C000 puts the address C000 at offset 0.
    const RunOutput got =
        test::run_in(dir, {"--chip=2716", "--fill=FF", "--checksum=sum8@7FF", "PROG.HEX", "0", "0C000", "A"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    // The gap behind the code counts in the sum, so the expected image needs the same FF as
    // --fill.
    rom.resize(0x800, '\xFF');
    unsigned sum = 0;
    for (std::size_t at = 0; at < 0x7FF; ++at) sum += static_cast<unsigned char>(rom[at]);
    // The outer mask matters when the sum is already 0 modulo 256: 0x100 - 0 would not fit in a
    // byte and becomes 0. For a sum that ends in DD the byte is 23.
    const unsigned last = (0x100 - (sum & 0xFF)) & 0xFF;
    rom[0x7FF] = static_cast<char>(last);
    const std::string image = dir.read("PROG.bin");
    EXPECT_TRUE(image == rom);
    // Summed again over the file that was written, so the rule is checked apart from the byte
    // worked out above.
    sum = 0;
    for (const char c : image) sum += static_cast<unsigned char>(c);
    EXPECT_EQ(sum % 256, 0u);
    // The range told goes up to 7FF and so includes the checksum's own byte, unlike that of a CRC.
    EXPECT_NE(got.out.find("\nCHECKSUM SUM8 OF IMAGE OFFSETS 0-7FF: " + hex_text(last, 2) + ", WRITTEN AT 7FF.\n"),
              std::string::npos)
        << got.out;
}

TEST(ChipSet, AChecksumOverDataSaysSoAndStillWrites) {
    // PROG has data at 100-108 and 7FF0-7FFF. A CRC16 at 7FEF takes 7FEF, which is in the gap, and
    // 7FF0, which is data, so one byte is told. The sum at 7FE0 lies wholly in the gap and gives
    // no message.
    const struct {
        const char* option;
        std::string err;
    } cases[] = {
        {"--checksum=crc32le@7FFC", "\nTHE CHECKSUM AT 7FFC REPLACES 4 BYTES OF DATA\n"},
        {"--checksum=crc16be@7FEF", "\nTHE CHECKSUM AT 7FEF REPLACES 1 BYTE OF DATA\n"},
        {"--checksum=sum8@104", "\nTHE CHECKSUM AT 104 REPLACES 1 BYTE OF DATA\n"},
        {"--checksum=sum16le@7FE0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        TempDir dir;
        dir.write("PROG.HEX", PROG);
        const RunOutput got = test::run_in(dir, {"--chip=27256", c.option, "PROG.HEX", "0", "0", "A"});
        // Replaced data is a warning, not a failure: the status stays 0.
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, c.err);
        EXPECT_NE(got.out.find("VERIFIED"), std::string::npos);
    }
}

TEST(ChipSet, AChecksumThatDoesNotFitIsRefusedBeforeAnyFile) {
    // Offsets and sizes are hexadecimal in these messages, so 8000 is the 32K of one 27256 and
    // 10000 the 64K of two lanes. A CRC32 at FFFD would end at 10000, one past the last offset
    // FFFF, though each lane's file is only 8000 long.
    const struct {
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {{"--checksum=crc32le@7FFD"}, "\nTHE CHECKSUM AT 7FFD LIES OUTSIDE THE IMAGE OF 8000 BYTES\n"},
        {{"--checksum=sum8@8000"}, "\nTHE CHECKSUM AT 8000 LIES OUTSIDE THE IMAGE OF 8000 BYTES\n"},
        {{"--checksum=crc16be@100,0-8000"}, "\nTHE CHECKSUM'S RANGE 0-8000 LIES OUTSIDE THE IMAGE OF 8000 BYTES\n"},
        {{"--checksum=crc16be@0"}, "\nTHE CHECKSUM AT 0 HAS NO BYTES BEFORE IT\n"},
        {{"--checksum=crc32be@10,0-12"}, "\nTHE CHECKSUM AT 10 LIES IN ITS OWN RANGE 0-12\n"},
        {{"--checksum=sum8@7FFF,0-FF"}, "\nTHE SUM8 AT 7FFF LIES OUTSIDE ITS RANGE 0-FF\n"},
        // Mirrored, the image is the chips'.
        {{"--mirror", "--checksum=crc32le@8000"}, "\nTHE CHECKSUM AT 8000 LIES OUTSIDE THE IMAGE OF 8000 BYTES\n"},
        // Split, it is the whole image before the split.
        {{"--lanes=2", "--checksum=crc32le@FFFD"}, "\nTHE CHECKSUM AT FFFD LIES OUTSIDE THE IMAGE OF 10000 BYTES\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.options;
        for (const char* arg : {"--chip=27256", "PROG.HEX", "0", "0", "A"}) args.push_back(arg);
        SCOPED_TRACE(args[0]);
        TempDir dir;
        dir.write("PROG.HEX", PROG);
        dir.write("PROG.bin", "old");
        const RunOutput got = test::run_in(dir, args);
        EXPECT_EQ(got.status, 1);
        // The refusal comes even before the address report, so the output does not speak of an
        // image that is then not written.
        EXPECT_EQ(got.out.find("REPORTS ADDRESSES"), std::string::npos) << got.out;
        EXPECT_EQ(got.err, c.err);
        EXPECT_EQ(dir.read("PROG.bin"), "old");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
                  2);
    }
    TempDir dir;
    dir.write("PROG.HEX", PROG);
    // A kind that does not exist is a fault of the option's text, found without the image, and so
    // it comes with the usage; the faults above depend on the image's size.
    const RunOutput got = test::run_in(dir, {"--checksum=crc8@10", "PROG.HEX", "0", "0", "A"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "\nINVALID VALUE FOR --checksum: 'crc8@10'; IT IS KIND@OFFSET OR KIND@OFFSET,FROM-TO" + USAGE);
}

TEST(ChipSet, TheChecksumIsOfTheMirroredImageBeforeTheSwap) {
    // A 4K image mirrored 8 times in a 27256, its CRC in the last 4 bytes,
    // then every pair of bytes swapped; with 2 lanes, split after that.
    const std::string built = random_bytes(0x1000, 7);
    // The order under test is mirror, checksum, swap, split. The expected image goes through the
    // same steps below, and a program that took two of them the other way round would give other
    // bytes.
    for (const bool lanes : {false, true}) {
        SCOPED_TRACE(lanes ? "2 lanes" : "1 file");
        TempDir dir;
        dir.write("PROG.HEX", hex_of(built, 0x2000) + END);
        std::vector<std::string> args = {"--chip=27256", "--mirror", "--swap=2"};
        // The image of all lanes together: 8 copies of the 4K for one part, 16 for two.
        const std::size_t size = lanes ? 0x10000 : 0x8000;
        // The last four offsets, from 7FFC or FFFC on, so that the CRC covers all that comes
        // before.
        const std::string slot = hex_text(size - 4, 1);
        args.push_back("--checksum=crc32le@" + slot);
        if (lanes) args.push_back("--lanes=2");
        for (const char* arg : {"PROG.HEX", "0", "A", "A"}) args.push_back(arg);
        const RunOutput got = test::run_in(dir, args);
        EXPECT_EQ(got.status, 0);
        // Its slot is a copy of the built image's last 4 bytes.
        EXPECT_EQ(got.err, "\nTHE CHECKSUM AT " + slot + " REPLACES 4 BYTES OF DATA\n");
        std::string image = test::repeat(built, static_cast<int>(size / built.size()));
        const std::uint32_t crc = crc32_bitwise(image.substr(0, size - 4));
        // The lowest byte goes first, as crc32le asks; the cast keeps the low 8 bits of each
        // shift.
        for (int k = 0; k < 4; ++k) image[size - 4 + static_cast<std::size_t>(k)] = static_cast<char>(crc >> (8 * k));
        EXPECT_NE(got.out.find("\nCHECKSUM CRC32, LITTLE-ENDIAN, OF IMAGE OFFSETS 0-" + hex_text(size - 5, 1) + ": " +
                               hex_text(crc, 8) + ", WRITTEN AT " + slot + ".\n"),
                  std::string::npos)
            << got.out;
        // The slot is swapped with the rest, so its bytes 0 1 2 3 stand in the file as 1 0 3 2.
        // The reported value is still that of the image before the swap.
        for (std::size_t at = 0; at < size; at += 2) std::swap(image[at], image[at + 1]);
        if (!lanes) {
            EXPECT_TRUE(dir.read("PROG.bin") == image);
            continue;
        }
        // The split comes after the swap, so the even file holds what were the odd bytes of the
        // built image.
        std::string even, odd;
        for (std::size_t at = 0; at < size; at += 2) {
            even += image[at];
            odd += image[at + 1];
        }
        EXPECT_TRUE(dir.read("PROG.0.bin") == even);
        EXPECT_TRUE(dir.read("PROG.1.bin") == odd);
    }
}

TEST(ChipSet, SixteenBitFilesTellTheirWordSums) {
    // 256K, as much as the largest row takes; the smaller rows use its beginning.
    const std::string raw = random_bytes(0x40000, 8);
    // A word sum is told when a file serves a 16-bit bus: a 16-bit part by itself or in lanes of
    // its own width, or lanes given as 2 bytes wide, even with an 8-bit part or with none. Lanes
    // of 1 or 4 bytes turn it off for a 16-bit part as well.
    const struct {
        std::vector<std::string> options;
        std::size_t size;
        std::vector<std::string> files;
        bool words;
    } cases[] = {
        {{"--chip=27C1024"}, 128, {"PROG.bin"}, true},
        {{"--chip=27C1024", "--swap=2"}, 128, {"PROG.bin"}, true},
        {{"--chip=27C1024", "--banks=2"}, 256, {"PROG.b0.bin", "PROG.b1.bin"}, true},
        {{"--chip=27C1024", "--lanes=2"}, 256, {"PROG.0.bin", "PROG.1.bin"}, true},
        {{"--chip=27512", "--lanes=2", "--lane-width=2"}, 128, {"PROG.0.bin", "PROG.1.bin"}, true},
        {{"--lanes=2", "--lane-width=2"}, 128, {"PROG.0.bin", "PROG.1.bin"}, true},
        {{"--chip=27C1024", "--lanes=2", "--lane-width=1"}, 256, {"PROG.0.bin", "PROG.1.bin"}, false},
        {{"--chip=27C1024", "--lanes=2", "--lane-width=4"}, 256, {"PROG.0.bin", "PROG.1.bin"}, false},
        {{"--chip=27C010"}, 128, {"PROG.bin"}, false},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& option : c.options) trace += option + " ";
        SCOPED_TRACE(trace);
        TempDir dir;
        std::vector<std::string> args = c.options;
        dir.write("IMG.raw", raw.substr(0, c.size * 1024));
        const std::string size = std::to_string(c.size) + "K";
        args.insert(args.end(), {"--format=binary", "-o", "PROG.bin", "IMG.raw", "0", "0", size});
        const RunOutput got = test::run_in(dir, args);
        EXPECT_EQ(got.status, 0) << got.out << got.err;
        std::size_t told = 0;
        for (const std::string& name : c.files) {
            // The sum is taken from the file as it lies on the disk, so with --swap=2 it is that
            // of the swapped bytes.
            const std::string bytes = dir.read(name);
            const std::string line =
                "\nWORD SUM OF " + name + ": " + hex_text(word_sum(bytes), 4) + " (16-BIT LITTLE-ENDIAN WORDS)";
            // Right after the file's VERIFIED line.
            const std::size_t verified = got.out.find("\n" + name + " VERIFIED");
            ASSERT_NE(verified, std::string::npos);
            const std::size_t at = got.out.find(line, verified);
            if (c.words) {
                // The expected line begins with the newline that ends the VERIFIED line, so equal
                // positions mean that nothing stands between them. The search from verified + 1
                // skips the newline in front of the file's name.
                EXPECT_EQ(at, got.out.find('\n', verified + 1)) << line << "\nin:" << got.out;
            }
            told += at != std::string::npos ? 1 : 0;
        }
        std::size_t lines = 0;
        // Counts the lines under whatever name, and ++at steps past the one just found. Together
        // with told this shows that there is no word sum beyond those of the expected files.
        for (std::size_t at = 0; (at = got.out.find("WORD SUM", at)) != std::string::npos; ++at) ++lines;
        EXPECT_EQ(lines, c.words ? c.files.size() : 0u);
        EXPECT_EQ(told, lines);
    }
}

TEST(ChipSet, StrictFailsEveryFaultAndKeepsTheOldFiles) {
    // With --strict the run fails where without it it writes: the same
    // messages, then the last word.
    std::string bad_sum = record(0, 0, {1, 2, 3});
    // The last checksum digit, in front of the newline. A 0 becomes 1 and any other digit 0, so
    // the digit always changes and stays a valid one.
    bad_sum[bad_sum.size() - 2] = bad_sum[bad_sum.size() - 2] == '0' ? '1' : '0';
    std::string not_hex = record(0, 0, {0xAB, 2, 3});
    // The colon, two digits of length, four of address and two of type fill 0 to 8, so 9 is the
    // first data digit: AB becomes GB.
    not_hex[9] = 'G';
    // The checksums of all three records are right; the S5 record counts 2 where there is one S1
    // record, so the count is the single fault.
    std::string srec_count = "S1060000010203F3\nS5030002FA\nS9030000FC\n";
    // The first three fail even without --strict, but still write their files; the last two are
    // warnings with status 0, which --strict turns into failures. The image is 16K, so the byte at
    // 4000 is the first one past its end.
    const struct {
        const char* name;
        std::string input;
        // The status without --strict, and what its messages tell.
        int status;
        const char* told;
    } cases[] = {
        {"a record checksum error", bad_sum + END, 1, "RECORD CHECKSUM IS "},
        {"a character that is not a hex digit", not_hex + END, 1, "'G' IS NOT A HEX DIGIT"},
        {"an S-record count that is wrong", srec_count, 1, "RECORD COUNT IS 2, THE FILE HAS 1 DATA RECORDS"},
        {"bytes outside the image", record(0, 0, {1}) + record(0, 0x4000, {2}) + END, 0, "OUTSIDE THE IMAGE"},
        {"data that replaces earlier data", record(0, 0, {1, 2}) + record(0, 1, {3}) + END, 0, "REPLACES EARLIER DATA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool lanes : {false, true}) {
            SCOPED_TRACE(lanes ? "2 lanes" : "1 file");
            std::vector<std::string> args = {"PROG.HEX", "0", "0", "16"};
            if (lanes) args.insert(args.begin(), "--lanes=2");
            const std::vector<std::string> names =
                lanes ? std::vector<std::string>{"PROG.0.bin", "PROG.1.bin"} : std::vector<std::string>{"PROG.bin"};
            // The loose run comes first because its messages are the measure for the strict ones:
            // the same text is expected, with one line more.
            TempDir loose;
            loose.write("PROG.HEX", c.input);
            const RunOutput written = test::run_in(loose, args);
            EXPECT_EQ(written.status, c.status);
            EXPECT_NE(written.err.find(c.told), std::string::npos) << written.err;
            for (const std::string& name : names) EXPECT_TRUE(loose.exists(name)) << name;

            args.insert(args.begin(), "--strict");
            TempDir strict;
            strict.write("PROG.HEX", c.input);
            RunOutput got = test::run_in(strict, args);
            EXPECT_EQ(got.status, 1);
            EXPECT_EQ(got.err, written.err + "NO FILE WAS WRITTEN\n");
            EXPECT_EQ(got.out.find("OUTPUT FILE"), std::string::npos) << got.out;
            // With two lanes neither file may appear, since one lane without the other would be a
            // useless half of an image.
            for (const std::string& name : names) EXPECT_FALSE(strict.exists(name)) << name;

            // Each old file holds its own name, so a swap of the two would show as well as a
            // change. The last message must now speak of files kept, not of files that were not
            // written.
            for (const std::string& name : names) strict.write(name, "old " + name);
            got = test::run_in(strict, args);
            EXPECT_EQ(got.status, 1);
            const std::string kept = lanes ? "NO FILE WAS REPLACED: PROG.0.bin AND PROG.1.bin ARE AS THEY WERE\n"
                                           : "NO FILE WAS REPLACED: PROG.bin IS AS IT WAS\n";
            EXPECT_EQ(got.err, written.err + kept);
            for (const std::string& name : names) EXPECT_EQ(strict.read(name), "old " + name);
        }
    }
    // A file without faults writes as ever.
    TempDir dir;
    dir.write("PROG.HEX", PROG);
    dir.write("PROG.bin", "old");
    // The other side of the rule: without a fault --strict does replace the old image, and the
    // size of 32768 shows that the three bytes of "old" are gone.
    const RunOutput got = test::run_in(dir, {"--strict", "--chip=27256", "PROG.HEX", "0", "0", "A"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(dir.read("PROG.bin").size(), 32768u);
}

}  // namespace
}  // namespace zumarok
