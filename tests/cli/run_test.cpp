// Whole runs in-process: a small hex file and its arguments in, the exact
// streams, exit status and image out. Every case also runs through a tiny
// read buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

namespace zumarok {
namespace {

using test::record;
using test::RunOutput;
using test::TempDir;

using test::BANNER;
// The strings and tables here are built at start-up in the order they stand, and the tables call
// report() and verified(), which read this one, so it has to stay above them. A run with an
// automatic size prints it three times: after the pre-scan, at the end record of the build, and
// when the written file has been read back. With --lanes it comes once for each lane file.
const std::string FIN = "\nFINISHED READING INPUT FILE. ";
// Printed once the line feeds of the address arguments are out and the target has been accepted. A
// run refused before that point, for a bad address or a target that is the input, must not show
// it.
const std::string REPORTS = "\nZUMAROK.EXE REPORTS ADDRESSES OF OBJECT CODE.";
// Stands only in runs whose size is automatic. An automatic start with an explicit size prints no
// such line, so AUTOMATIC_START does without it.
const std::string SCAN = "\nREADING FILE TO DETERMINE SIZE.";
// Goes to standard output during the build, while the place and the two checksum values go to
// standard error through at(). A case with a bad checksum therefore needs both halves. The
// pre-scan does not print it: in the damaged segment record case it comes once, after REPORTS,
// although the file is read twice.
const std::string BAD_SUM = "\nBAD DATA! CHECKSUM ERROR!";
// Count 00, address 0000, type 01 and checksum FF; 01 + FF is 100, so the low byte of the sum is 0
// as in any good record. The newline matters where a case appends more after it, and the program
// must not read that as data.
const std::string END = ":00000001FF\n";
// Text for at(). Its column is one past the last character of the last line: record(0, 0, {1}) is
// 13 characters long, so the message stands at 1:14. A newline that ends the file does not move it
// to the next line.
const std::string NO_END = "FILE ENDS WITHOUT AN END RECORD";
// The last word of a run that checked its target, had none there, and
// wrote none.
const std::string NOTHING_WRITTEN = "\nNO FILE WAS WRITTEN\n";

// The tables join this to a message that is sometimes written before it and, in the --help case,
// to OPTIONS after it. Standard error carries it after a refused command line, standard output
// after --help.
const std::string USAGE = test::USAGE;
// What --help prints after the usage.
const std::string OPTIONS =
    "\n"
    "\nSIZES: UP TO 512 A NUMBER COUNTS IN K (1024 BYTES), FROM 513 ON IN BYTES:"
    "\n32 AND 32K ARE BOTH 32768. A K OR M AFTER THE NUMBER COUNTS IT IN K OR IN M"
    "\n(1048576 BYTES) WHATEVER ITS VALUE: 1024K IS 1M."
    "\nAN IMAGE HOLDS AT MOST 1048560 BYTES, OR 64M WITH --i32hex, --lanes OR --swap"
    "\nOR FROM S-RECORDS OR A BINARY FILE."
    "\nA START OR SIZE THAT BEGINS WITH A (A, AUTO) IS AUTOMATIC: THE START IS THE"
    "\nFILE'S LOWEST ADDRESS ROUNDED DOWN TO 8K, THE SIZE WHAT THE FILE'S DATA SPANS."
    "\nA START ADDRESS THAT BEGINS WITH THE DIGIT A IS WRITTEN WITH A 0 BEFORE IT:"
    "\n0A000. THE DEVICE ADDRESS HAS NO AUTOMATIC FORM."
    "\nTHE IMAGE FILE IS NAMED AFTER THE INPUT FILE: ITS NAME UP TO THE FIRST '.' OR"
    "\nTHE 8TH CHARACTER, WITH .bin (PROG.HEX GIVES PROG.bin), BESIDE IT;"
    "\n--output NAMES IT INSTEAD. IT IS REPLACED ONLY BY A WHOLE, VERIFIED NEW IMAGE:"
    "\nA RUN THAT FAILS LEAVES IT AS IT WAS."
    "\n"
    "\nOPTIONS, BEFORE OR AMONG THE ARGUMENTS (A VALUE AFTER = OR AS THE NEXT ONE):"
    "\n  --format=F              READ THE INPUT AS F: ihex, srec OR binary; WITHOUT"
    "\n                          IT, S FIRST IS S-RECORDS, ANYTHING ELSE INTEL HEX."
    "\n  --base=ADDR             THE HEX ADDRESS OF A BINARY INPUT'S FIRST BYTE, AT"
    "\n                          MOST 8 DIGITS; 0 WITHOUT IT. NEEDS --format=binary."
    "\n  --i32hex                ALSO READ RECORD TYPES 03, 04 AND 05;"
    "\n                          ADDRESSES AND START ARE UNSIGNED 32-BIT."
    "\n  --fill=XX               FILL WHAT NO RECORD PLACES WITH THE HEX BYTE XX"
    "\n                          (FF OR 0xFF) INSTEAD OF 00."
    "\n  -o FILE, --output=FILE  WRITE THE IMAGE TO FILE, NAMED AS GIVEN,"
    "\n                          INSTEAD OF <INPUT FILE>.bin."
    "\n  --lanes=N               SPLIT THE IMAGE INTO N FILES (2 TO 8), ONE FOR EACH"
    "\n                          ROM OF A WIDE BUS: NAME.0.bin, NAME.1.bin ..."
    "\n  --lane-width=W          EACH FILE TAKES W BYTES (1, 2 OR 4) IN TURN;"
    "\n                          1 WITHOUT IT. NEEDS --lanes."
    "\n  --swap=B                REVERSE THE BYTE ORDER OF EVERY B BYTES (2 OR 4)"
    "\n                          OF THE IMAGE, BEFORE ANY SPLIT."
    "\n  --map                   SHOW WHICH PARTS OF THE IMAGE RECORDS PLACED,"
    "\n                          AFTER THE ADDRESS REPORT."
    "\n  --chip=NAME             THE IMAGE GOES INTO THE PART NAME (LISTED BELOW):"
    "\n                          THE SIZE IS A OR WHAT THE PARTS HOLD."
    "\n  --banks=K               SPLIT THE IMAGE INTO K BANKS (2 TO 16) OF ONE SIZE,"
    "\n                          NAME.b0.bin, NAME.b1.bin ..., BEFORE ANY LANES."
    "\n  --mirror                REPEAT THE IMAGE TO FILL THE PARTS. NEEDS --chip."
    "\n  --checksum=K@O          WRITE A CHECKSUM OF KIND K AT IMAGE OFFSET O (HEX),"
    "\n                          OF THE BYTES BEFORE IT; K@O,FROM-TO OF A RANGE."
    "\n                          K: sum8 (THE WHOLE IMAGE SUMS TO 0), sum16be,"
    "\n                          sum16le, crc16be, crc16le, crc32be, crc32le."
    "\n  --strict                ANY FAULT IN THE FILE, BYTE OUTSIDE THE IMAGE OR"
    "\n                          REPLACED DATA FAILS THE RUN; NOTHING IS REPLACED."
    "\n  --upload=D:PORT         SEND THE VERIFIED IMAGE TO THE EMULATOR D (emung"
    "\n                          OR memsim2) ON THE SERIAL PORT (/dev/ttyUSB0, COM3)."
    "\n  --upload-wait=S         WAIT AT MOST S SECONDS (1 TO 60; 4 WITHOUT IT) FOR"
    "\n                          THE BOARD'S BOOT LINES. emung ONLY."
    "\n  --upload-save           THE EMULATOR ALSO KEEPS THE IMAGE FOR ITS NEXT"
    "\n                          START. emung ONLY."
    "\n  --upload-reset=MS       THE TARGET'S RESET PULSE, MS (-255 TO 255; -200):"
    "\n                          NEGATIVE ACTIVE LOW, 0 NONE. memsim2 ONLY."
    "\n  --version               PRINT THE VERSION AND EXIT."
    "\n  --help                  PRINT THIS TEXT AND EXIT."
    "\n  --                      END THE OPTIONS: A FILE NAME THAT BEGINS WITH --"
    "\n                          MAY FOLLOW."
    "\n"
    "\nPARTS FOR --chip (THE C AFTER 27 MAY BE LEFT OUT):"
    "\n   8-BIT: 2716 (2K), 2732 (4K), 2764 (8K), 28C64 (8K), 27128 (16K),"
    "\n          27256 (32K), 28C256 (32K), 27512 (64K), 27C010 (128K), 27C020 (256K),"
    "\n          27C040 (512K), 29F040 (512K), 27C080 (1M)"
    "\n  16-BIT: 27C1024 (128K), 27C2048 (256K), 27C4096 (512K), 27C400 (512K),"
    "\n          27C800 (1M), 27C160 (2M), 27C322 (4M)"
    "\n"
    "\nEXIT STATUS: 0 WHEN THE IMAGE WAS WRITTEN AND VERIFIED FROM A FILE WITHOUT"
    "\nFAULTS; 1 OTHERWISE. A CHECKSUM ERROR OR A CHARACTER THAT IS NOT A HEX DIGIT"
    "\nSTILL WRITES THE IMAGE, WITH STATUS 1."
    "\n";

// What a run with an explicit size prints up to the build: the banner, the
// line feeds of the start and device address arguments, and the line that
// begins the build. With an automatic start only the device's line feed.
const std::string EXPLICIT = BANNER + "\n\n" + REPORTS;
// The line feed of an address argument is printed before its value is checked. That is why the bad
// start address case expects the banner and one line feed, and the bad device address case the
// banner and two. An automatic size checks both addresses ahead of the pre-scan, and then a bad
// one follows the bare banner.
const std::string AUTOMATIC_START = BANNER + "\n" + REPORTS;

// What a run with an automatic size prints up to its size line, which ends
// with `size` ("260, or 0.3K").
std::string scanned(const std::string& size) { return BANNER + SCAN + FIN + "INTEL HEX.FILE SIZE=" + size + "."; }

// The location line of a fault in PROG.HEX.
std::string at(int line, int column, const std::string& text) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about a
    // chain of + on 32-bit targets.
    std::string where = "\nPROG.HEX:";
    where.append(std::to_string(line)).append(":").append(std::to_string(column)).append(": ").append(text);
    // The line begins with its newline and ends without one, so several can be joined with +.
    // Columns count from 1 at the colon: the count is at 2, the address at 4, the type at 8, data
    // byte i at 10 + 2i, and the checksum of n data bytes at 10 + 2n. A record of 2 bytes has its
    // checksum at 14, one of 16 bytes at 42.
    return where;
}

// The address report at the end record.
std::string report(const char* source_low, const char* source_high, const char* written_low, const char* written_high) {
    // Source addresses are those of the file, in lower-case hex; written ones are image offsets,
    // address - start + device address, in upper case. With start 8000 and device 1000, address
    // 8005 is written at 1005. The offsets tell what the program reports, not what it stored: a
    // record at 400 for an image of 400 bytes gives 400 TO 400 with nothing stored. So they are
    // passed as text and not worked out here. FIN's closing space and the one before NOW make two.
    return FIN + " NOW WRITING!\nALL NUMERIC DATA IN HEXADECIMAL.\nADDRESS RANGE OF SOURCE FILE WAS " + source_low +
           " TO " + source_high + ".\nDATA/PROGRAM WRITTEN INTO BUFFER/DEVICE FROM " + written_low + " TO " +
           written_high + ".";
}

// The writer's and a successful verifier's lines for PROG.bin.
std::string verified(const char* kilobytes, const char* sum) {
    // The size is in K of 1024 bytes with one decimal, so 513 bytes show as 0.5 and 1048560 as
    // 1024.0. The sum adds all bytes of the image, fill included, and keeps 16 bits in lower-case
    // hex: bytes 0 to 15 give 78, and 0x42 with 1023 bytes of FF gives fb43. Spelling and spaces
    // copy the program's output, since the streams are compared exactly.
    return std::string("\nOUTPUT FILE 'PROG.bin' IS ") + kilobytes +
           "K LONG.\nCOMPARAING CHECKSUMS OF DATA SAVED WITH PROG.bin " + FIN +
           "\nPROG.bin VERIFIED, MODULO(16bit) CHECKSUMS: DATA=" + sum + ", FILE=" + sum;
}

// `size` zero bytes with `patches` (offset, bytes) laid over them.
std::string image(std::size_t size, const std::vector<std::pair<std::size_t, std::string>>& patches = {}) {
    // Starts from zeros because that is the fill of a run without --fill, so a case lists only the
    // bytes its records place. Runs with --fill build their expected string themselves.
    std::string bytes(size, '\0');
    // Patches are laid in order, so a later one wins where two overlap, as the case with a 32-byte
    // patch at 70 and one at 90 shows if they are made to meet. A patch has to end within the
    // image: one that runs past the end would make the string longer, and an offset beyond the end
    // throws. A patch given as a plain literal ends at its first zero byte, so data that holds a
    // 00 needs counting() or a string with a length.
    for (const auto& [offset, data] : patches) bytes.replace(offset, data.size(), data);
    return bytes;
}

// Gives test data in which each byte tells its own position, so a record cut at the wrong place
// shows up. Of counting(0x10, 16) placed 8 bytes below the start, the part that must survive is
// counting(0x18, 8). Unlike a literal it can begin with 00 and keep its length.
std::string counting(unsigned char first, int n) {
    std::string bytes;
    // first + i is worked out as an int, and the cast brings it back to one byte. An n of 0 leaves
    // the string empty.
    for (int i = 0; i < n; ++i) bytes += static_cast<char>(first + i);
    return bytes;
}

// Turns a string into the byte vector that record() takes, so the same counting() call can serve
// as a record's data and as the expected image. Values from 80 up come through unchanged, whether
// or not char is signed.
std::vector<unsigned char> data(const std::string& bytes) { return {bytes.begin(), bytes.end()}; }

// One run: what goes in and everything that must come out. The tables fill it by position, and out
// and err are both strings, so swapping the two compiles and only shows when the case runs.
struct RunCase {
    const char* name;
    // The file is written in each case, even where this text is empty. A missing input is tested
    // by naming MISSING.HEX among the arguments instead.
    std::string hex;  // written as PROG.HEX
    // The arguments without the program's name: input file, device address, file start, size, with
    // options before or among them. The device address comes before the start, so {"PROG.HEX",
    // "1000", "8000", "8"} maps file address 8000 to image offset 1000. A plain size up to 512
    // counts in K, which makes "8" 8192 bytes.
    std::vector<std::string> args;
    // The whole of standard output, not a part of it, so a line too many fails the case as much as
    // a line missing.
    std::string out;
    // The whole of standard error, in the order the lines are told. An entry may leave out the
    // newline that closes the stream, as the lines from at() do, because the comparison goes
    // through test::ended.
    std::string err;
    // 1 when a checksum is wrong or a character is not a hex digit, even though the image is
    // written. Bytes outside the image and replaced data are told on standard error but leave it 0
    // in these runs, none of which uses --strict.
    int status;
    // Also nullopt in successful runs whose image goes under other names, by --output or --lanes;
    // there it checks that no PROG.bin appears beside the named files. The contents of those files
    // are left to the sums in the expected output and to tests of their own.
    std::optional<std::string> output;  // PROG.bin afterwards; nullopt: must not exist
};

// Where records land: the start, the device address and the image's ends.
const std::vector<RunCase> PLACEMENT = {
        {"a window of a larger file: the bytes outside are told",
         record(0, 0xE000, {1, 2}) + record(0, 0xE010, {3}) + END,
         {"PROG.HEX", "0", "0A000", "16"},
         EXPLICIT + report("e000", "e010", "4000", "0") + verified("16.0", "0"),
         at(1, 1, "3 BYTES OF 2 RECORDS LIE OUTSIDE THE IMAGE, FROM ADDRESS E000"),
         0,
         image(16384)},
        {"a start that reads as automatic is told how to write the address",
         record(0, 0xE000, {1}) + END,
         {"PROG.HEX", "0", "A000", "16"},
         AUTOMATIC_START + report("e000", "e000", "0", "0") + verified("16.0", "1"),
         "\nFILE START A000 IS TAKEN AS AUTOMATIC; FOR THE ADDRESS WRITE 0A000\n",
         0,
         image(16384, {{0, "\x01"}})},
        {"and so is one in lower case, before the pre-scan",
         record(0, 0xE000, {1}) + END,
         {"PROG.HEX", "0", "abc", "A"},
         scanned("1, or 0.0K") + "\n" + REPORTS + report("e000", "e000", "0", "0") + verified("0.0", "1"),
         "\nFILE START abc IS TAKEN AS AUTOMATIC; FOR THE ADDRESS WRITE 0abc\n",
         0,
         image(1, {{0, "\x01"}})},
        {"A, AUTO and eight digits are not told",
         record(0, 0xE000, {1}) + END,
         {"PROG.HEX", "0", "A0000000", "1"},
         AUTOMATIC_START + report("e000", "e000", "0", "0") + verified("1.0", "1"),
         "",
         0,
         image(1024, {{0, "\x01"}})},
        {"explicit start and size",
         record(0, 0x100, data(counting(0, 16))) + END,
         {"PROG.HEX", "0", "0", "1024"},
         EXPLICIT + report("100", "10f", "100", "10F") + verified("1.0", "78"),
         "",
         0,
         image(1024, {{0x100, counting(0, 16)}})},
        {"device address and start",
         record(0, 0x8005, {0xAB}) + END,
         {"PROG.HEX", "1000", "8000", "8"},
         EXPLICIT + report("8005", "8005", "1005", "1005") + verified("8.0", "ab"),
         "",
         0,
         image(8192, {{0x1005, "\xAB"}})},
        {"records cut and skipped at the start",
         record(0, 0x7F8, data(counting(0x10, 16))) + ":1007000000000000000000000000000000000000FF\n" + END,
         {"PROG.HEX", "0", "0800", "1024"},
         EXPLICIT + report("700", "807", "0", "7") + verified("1.0", "dc"),
         at(1, 1, "24 BYTES OF 2 RECORDS LIE OUTSIDE THE IMAGE, FROM ADDRESS 7F8"),
         0,
         image(1024, {{0, counting(0x18, 8)}})},
        {"record ending just below the start is read and checked",
         ":1000F000000000000000000000000000000000000F\n" + END,
         {"PROG.HEX", "10", "100", "1024"},
         EXPLICIT + BAD_SUM + report("f0", "ff", "10", "F") + verified("1.0", "0"),
         at(1, 42, "RECORD CHECKSUM IS 0F, ITS BYTES NEED 00") + at(1, 1, "16 BYTES OF 1 RECORD LIE OUTSIDE THE IMAGE, FROM ADDRESS F0"),
         1,
         image(1024)},
        {"record ending further below is skipped unchecked",
         ":1000EF00000000000000000000000000000000000F\n" + END,
         {"PROG.HEX", "10", "100", "1024"},
         EXPLICIT + report("ef", "fe", "0", "0") + verified("1.0", "0"),
         at(1, 1, "16 BYTES OF 1 RECORD LIE OUTSIDE THE IMAGE, FROM ADDRESS EF"),
         0,
         image(1024)},
        {"bytes past the image are dropped",
         record(0, 0x1F8, data(counting(0, 16))) + END,
         {"PROG.HEX", "0", "0", "513"},
         EXPLICIT + report("1f8", "207", "1F8", "0") + verified("0.5", "24"),
         at(1, 1, "7 BYTES OF 1 RECORD LIE OUTSIDE THE IMAGE, FROM ADDRESS 201"),
         0,
         image(513, {{0x1F8, counting(0, 9)}})},
        {"segment base above the explicit start",
         ":020000021000EC\n" + record(0, 0x0010, {0x5A}) + END,
         {"PROG.HEX", "0", "10000", "128"},
         EXPLICIT + report("10010", "10010", "10", "10") + verified("128.0", "5a"),
         "",
         0,
         image(131072, {{0x10, "\x5A"}})},
        {"first byte placed at a high index",
         ":0200000280007C\n:010000007788\n" + END,
         {"PROG.HEX", "0", "0", "1048560"},
         EXPLICIT + report("80000", "80000", "80000", "80000") + verified("1024.0", "77"),
         "",
         0,
         image(0xFFFF0, {{0x80000, "\x77"}})},
        {"a record that starts right after the image counts in the written range",
         record(0, 0x400, {2}) + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("400", "400", "400", "400") + verified("1.0", "0"),
         at(1, 1, "1 BYTE OF 1 RECORD LIES OUTSIDE THE IMAGE, FROM ADDRESS 400"),
         0,
         image(1024)},
        {"record straddling index 0 keeps its byte there",
         record(0, 0, {0xAA, 0xBB}) + END,
         {"PROG.HEX", "FFFFFFFF", "0", "1"},
         EXPLICIT + report("0", "1", "FFFFFFFF", "0") + verified("1.0", "bb"),
         at(1, 1, "1 BYTE OF 1 RECORD LIES OUTSIDE THE IMAGE, FROM ADDRESS 0"),
         0,
         image(1024, {{0, "\xBB"}})},
        {"records wholly outside the image are read to their checksums",
         record(0, 0x800, {0x11}) + record(0, 0x900, data(std::string(255, '\x22'))) + record(0, 0x10, {0x33}) + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("10", "9fe", "10", "10") + verified("1.0", "33"),
         at(1, 1, "256 BYTES OF 2 RECORDS LIE OUTSIDE THE IMAGE, FROM ADDRESS 800"),
         0,
         image(1024, {{0x10, "\x33"}})},
        {"last byte one past the end of the image",
         record(0, 0x3F0, data(counting(1, 17))) + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("3f0", "400", "3F0", "400") + verified("1.0", "88"),
         at(1, 1, "1 BYTE OF 1 RECORD LIES OUTSIDE THE IMAGE, FROM ADDRESS 400"),
         0,
         image(1024, {{0x3F0, counting(1, 16)}})},
        {"a good record after one skipped below the start is good",
         record(0, 0x10, {1, 2}) + record(0, 0x100, {3}) + END,
         {"PROG.HEX", "0", "100", "1"},
         EXPLICIT + report("10", "100", "0", "0") + verified("1.0", "3"),
         at(1, 1, "2 BYTES OF 1 RECORD LIE OUTSIDE THE IMAGE, FROM ADDRESS 10"),
         0,
         image(1024, {{0, "\x03"}})},
        {"negative device address",
         record(0, 0x10, {1, 2}) + END,
         {"PROG.HEX", "FFFFFFF0", "0", "1"},
         EXPLICIT + report("10", "11", "0", "1") + verified("1.0", "3"),
         "",
         0,
         image(1024, {{0, "\x01\x02"}})},
        {"a later record lower down, wholly inside where nothing was placed, keeps the written high end",
         record(0, 0x300, {1}) + record(0, 0x100, {2, 3}) + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("100", "300", "100", "300") + verified("1.0", "6"),
         "",
         0,
         image(1024, {{0x100, "\x02\x03"}, {0x300, "\x01"}})},
        {"later records lower down, one cut at the start and one over placed data, keep the written high end",
         record(0, 0x200, {0x11}) + record(0, 0xF8, data(counting(1, 16))) + record(0, 0x102, {0x55}) + END,
         {"PROG.HEX", "0", "100", "1"},
         EXPLICIT + report("f8", "200", "0", "100") + verified("1.0", "bf"),
         at(3, 10, "1 BYTE OF 1 RECORD REPLACES EARLIER DATA, FROM ADDRESS 102") +
             at(2, 1, "8 BYTES OF 1 RECORD LIE OUTSIDE THE IMAGE, FROM ADDRESS F8"),
         0,
         image(1024, {{0, "\x09\x0A\x55\x0C\x0D\x0E\x0F\x10"}, {0x100, "\x11"}})},

};

// The automatic start and size.
const std::vector<RunCase> AUTOMATIC = {
        {"automatic start from the whole file",
         record(0, 0x4000, {0xAA, 0xBB}) + record(0, 0x2010, {0xCC}) + END,
         {"PROG.HEX", "0", "A", "16"},
         AUTOMATIC_START + report("2010", "4001", "10", "2001") + verified("16.0", "231"),
         "",
         0,
         image(16384, {{0x10, "\xCC"}, {0x2000, "\xAA\xBB"}})},
        {"typical run: automatic start and size",
         record(0, 0xE100, {1, 2, 3, 4}) + record(0, 0xE0F0, {5, 6}) + END,
         {"PROG.HEX", "0", "A", "A"},
         scanned("260, or 0.3K") + "\n" + REPORTS + report("e0f0", "e103", "F0", "103") +
             verified("0.3", "15"),
         "",
         0,
         image(260, {{0xF0, "\x05\x06"}, {0x100, "\x01\x02\x03\x04"}})},
        {"automatic size holds the device offset",
         record(0, 0x10, {7, 8}) + END,
         {"PROG.HEX", "100", "0", "auto"},
         scanned("274, or 0.3K") + "\n\n" + REPORTS + report("10", "11", "110", "111") +
             verified("0.3", "f"),
         "",
         0,
         image(274, {{0x110, "\x07\x08"}})},
        {"rom in a high segment starts at its own address",
         ":02000002F0000C\n" + record(0, 0, {9, 8, 7, 6}) + END,
         {"PROG.HEX", "0", "a", "A"},
         scanned("4, or 0.0K") + "\n" + REPORTS + report("f0000", "f0003", "0", "3") +
             verified("0.0", "1e"),
         "",
         0,
         image(4, {{0, "\x09\x08\x07\x06"}})},
        {"no data records with automatic size",
         END,
         {"PROG.HEX", "0", "A", "A"},
         scanned("-511999, or -500.0K") + "\nINSUFFICIENT MEMORY",
         "\nTHE FILE HOLDS NO DATA\n",
         1,
         std::nullopt},
        {"automatic size of zero",
         ":00010000FF\n" + END,
         {"PROG.HEX", "0", "100", "A"},
         scanned("0, or 0.0K"),
         "\nPROBLEM READING OR CAN'T OPEN INPUT FILE: PROG.HEX\n",
         1,
         std::nullopt},
        {"missing hex file, automatic size",
         "",
         {"MISSING.HEX", "0", "0", "A"},
         BANNER,
         "CAN'T OPEN INPUT FILE: MISSING.HEX\nNO SUCH FILE OR DIRECTORY\n\nPROBLEM READING OR CAN'T OPEN INPUT FILE: "
         "MISSING.HEX\n",
         1,
         std::nullopt},
        {"automatic size just below zero rounds to -0.0K",
         record(0, 0x10, {1}) + END,
         {"PROG.HEX", "0", "44", "A"},
         scanned("-51, or -0.0K") + "\nINSUFFICIENT MEMORY",
         "\nNO DATA OF THE FILE LIES AT OR ABOVE THE FILE START 44\n",
         1,
         std::nullopt},
        {"automatic size further below zero rounds to -0.1K",
         record(0, 0x10, {1}) + END,
         {"PROG.HEX", "0", "45", "A"},
         scanned("-52, or -0.1K") + "\nINSUFFICIENT MEMORY",
         "\nNO DATA OF THE FILE LIES AT OR ABOVE THE FILE START 45\n",
         1,
         std::nullopt},
};

// Checksums, segment records and the forms records come in.
const std::vector<RunCase> RECORDS = {
        {"checksum error still writes the image but fails",
         ":02000000123400\n" + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + BAD_SUM + report("0", "1", "0", "1") + verified("1.0", "46"),
         at(1, 14, "RECORD CHECKSUM IS 00, ITS BYTES NEED B8"),
         1,
         image(1024, {{0, "\x12\x34"}})},
        {"lower-case records",
         ":0401000001ab0aff46\n:00000001ff\n",
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("100", "103", "100", "103") + verified("1.0", "1b5"),
         "",
         0,
         image(1024, {{0x100, "\x01\xAB\x0A\xFF"}})},
        {"CR LF file with data after the end",
         "\r\n" + record(0, 0, {0x0D, 0x0A, 0x1A}) + "\r\n" + END + "\r\n" + record(0, 0, {0xFF}),
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("0", "2", "0", "2") + verified("1.0", "31"),
         "",
         0,
         image(1024, {{0, "\x0D\x0A\x1A"}})},
        {"no data records",
         END,
         {"PROG.HEX", "0", "0", "1024"},
         EXPLICIT + report("7d000", "0", "0", "0") + verified("1.0", "0"),
         "",
         0,
         image(1024)},
        {"count longer than its line reads into the next record",
         ":0300000041BE\n:00000001FF\n",
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + BAD_SUM + test::repeat("\nDATA LOSS", 8) + FIN +
             "\nDATA LOSS\nSOURCE FILE ERROR ':'",
         at(1, 14, "THE LINE ENDS INSIDE THE RECORD") + at(2, 2, "RECORD CHECKSUM IS 00, ITS BYTES NEED 5B") + at(2, 4, "8 STRAY CHARACTERS OUTSIDE A RECORD") +
             at(2, 12, NO_END) + NOTHING_WRITTEN,
         1,
         std::nullopt},
        {"lone count-0 record",
         ":00010000FF\n" + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("100", "ff", "100", "FF") + verified("1.0", "0"),
         "",
         0,
         image(1024)},
        {"a good record after a bad checksum is good",
         ":0100000041BF\n" + record(0, 1, {0x42}) + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + BAD_SUM + report("0", "1", "0", "1") + verified("1.0", "83"),
         at(1, 12, "RECORD CHECKSUM IS BF, ITS BYTES NEED BE"),
         1,
         image(1024, {{0, "\x41\x42"}})},
        {"a segment record of count 4: its third pair is its checksum, the rest is stray",
         ":04000002100000AA55\n" + record(0, 0, {0x42}) + END,
         {"PROG.HEX", "0", "10000", "1"},
         EXPLICIT + BAD_SUM + test::repeat("\nDATA LOSS", 4) + report("10000", "10000", "0", "0") +
             verified("1.0", "42"),
         at(1, 14, "RECORD CHECKSUM IS 00, ITS BYTES NEED EA") + at(1, 16, "4 STRAY CHARACTERS OUTSIDE A RECORD"),
         1,
         image(1024, {{0, "\x42"}})},
        {"a damaged segment record is a checksum error, told by the build only",
         ":0100000041BE\n:020000020E5426\n:0100010042BC\n" + END,
         {"PROG.HEX", "0", "A", "A"},
         scanned("58690, or 57.3K") + "\n" + REPORTS + BAD_SUM +
             report("0", "e541", "0", "E541") + verified("57.3", "83"),
         at(2, 14, "RECORD CHECKSUM IS 26, ITS BYTES NEED 9A"),
         1,
         image(58690, {{0, "\x41"}, {0xE541, "\x42"}})},
        {"a segment checksum that is not a hex pair",
         ":020000021000G0\n" + record(0, 0, {0x42}) + END,
         {"PROG.HEX", "0", "10000", "1"},
         EXPLICIT + BAD_SUM + report("10000", "10000", "0", "0") + verified("1.0", "42"),
         at(1, 14, "'G' IS NOT A HEX DIGIT") + at(1, 14, "RECORD CHECKSUM IS NOT A HEX PAIR, ITS BYTES NEED EC"),
         1,
         image(1024, {{0, "\x42"}})},
        {"the file ends in a segment checksum",
         record(0, 0, {0x42}) + ":020000021000",
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + FIN + BAD_SUM + "\nDATA LOSS\nSOURCE FILE ERROR ':'",
         at(2, 14, "FILE ENDS IN THE RECORD'S CHECKSUM, ITS BYTES NEED EC") + at(2, 14, NO_END) + NOTHING_WRITTEN,
         1,
         std::nullopt},
        {"one segment record moves every later record",
         ":020000021000EC\n" + record(0, 0, {1}) + record(0, 0x10, {2}) + record(0, 0x20, {3}) + END,
         {"PROG.HEX", "0", "A", "A"},
         scanned("33, or 0.0K") + "\n" + REPORTS + report("10000", "10020", "0", "20") +
             verified("0.0", "6"),
         "",
         0,
         image(33, {{0, "\x01"}, {0x10, "\x02"}, {0x20, "\x03"}})},
        {"one segment record moves every later record, explicit start",
         ":020000021000EC\n" + record(0, 0, {1}) + record(0, 0x10, {2}) + record(0, 0x20, {3}) + END,
         {"PROG.HEX", "0", "10000", "1"},
         EXPLICIT + report("10000", "10020", "0", "20") + verified("1.0", "6"),
         "",
         0,
         image(1024, {{0, "\x01"}, {0x10, "\x02"}, {0x20, "\x03"}})},
        {"segment value with a low byte that is not 00",
         ":020000021234B6\n" + record(0, 5, {0x77}) + END,
         {"PROG.HEX", "0", "12340", "1"},
         EXPLICIT + report("12345", "12345", "5", "5") + verified("1.0", "77"),
         "",
         0,
         image(1024, {{5, "\x77"}})},
        {"'/', just below '0', is not a hex digit: told, the pair's value kept and its checksum matching",
         ":01000000/00F\n" + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("0", "0", "0", "0") + verified("1.0", "f0"),
         at(1, 10, "'/' IS NOT A HEX DIGIT"),
         1,
         image(1024, {{0, "\xF0"}})},
        {"a type pair that is not hex but reads as 00 is told where it is, and the record is data",
         ":010000/G41BE\n" + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("0", "0", "0", "0") + verified("1.0", "41"),
         at(1, 8, "'/' IS NOT A HEX DIGIT"),
         1,
         image(1024, {{0, "\x41"}})},
        {"a type pair that is not hex but reads as 02 is told where it is, and the record is a segment",
         ":020000/I1000EC\n" + record(0, 0, {0x42}) + END,
         {"PROG.HEX", "0", "10000", "1"},
         EXPLICIT + report("10000", "10000", "0", "0") + verified("1.0", "42"),
         at(1, 8, "'/' IS NOT A HEX DIGIT"),
         1,
         image(1024, {{0, "\x42"}})},
};

// Faults that end the build.
const std::vector<RunCase> FRAMING = {
        {"file ends inside the data",
         ":0401000001AB",
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + FIN + "\nSOURCE FILE ERROR 'DATA'",
         at(1, 14, "FILE ENDS IN THE RECORD'S DATA") + NOTHING_WRITTEN,
         1,
         std::nullopt},
        {"file ends inside the checksum",
         ":0101000041B",
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + FIN + BAD_SUM + "\nDATA LOSS\nSOURCE FILE ERROR ':'",
         at(1, 13, "FILE ENDS IN THE RECORD'S CHECKSUM, ITS BYTES NEED BD") + at(1, 13, NO_END) + NOTHING_WRITTEN,
         1,
         std::nullopt},
        {"missing end record",
         record(0, 0, {1}),
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + FIN + "\nDATA LOSS\nSOURCE FILE ERROR ':'",
         at(1, 14, NO_END) + NOTHING_WRITTEN,
         1,
         std::nullopt},
        {"refused record type",
         ":020000040000FA\n" + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + "\nTYPE=4",
         "\nABORTING! 'FILE TYPE' ERROR. NOT A INTEL HEX FILE" +
             at(1, 8, "RECORD TYPE 04 IS NOT ONE OF 00, 01 AND 02; --i32hex ACCEPTS IT") + NOTHING_WRITTEN,
         1,
         std::nullopt},
        {"refused record type in the pre-scan",
         ":020000040000FA\n" + END,
         {"PROG.HEX", "0", "A", "A"},
         BANNER + SCAN + "\nTYPE=4",
         "\nABORTING! 'FILE TYPE' ERROR. NOT A INTEL HEX FILE" +
             at(1, 8, "RECORD TYPE 04 IS NOT ONE OF 00, 01 AND 02; --i32hex ACCEPTS IT") +
             "\nPROBLEM READING OR CAN'T OPEN INPUT FILE: PROG.HEX\n",
         1,
         std::nullopt},
        {"not a hex file",
         std::string(30, 'x'),
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + test::repeat("\nDATA LOSS", 26) + "\nSOURCE FILE ERROR OR NOT INTEL HEX FILE.",
         at(1, 1, "26 STRAY CHARACTERS OUTSIDE A RECORD") +
             at(1, 26, "MORE THAN 25 STRAY CHARACTERS BEFORE A RECORD MARK") + NOTHING_WRITTEN,
         1,
         std::nullopt},
        {"a type pair that is not hex after three good pairs is told as a refused type only",
         ":010000G041BE\n" + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + "\nTYPE=256",
         "\nABORTING! 'FILE TYPE' ERROR. NOT A INTEL HEX FILE" + at(1, 8, "RECORD TYPE IS NOT A HEX PAIR") + NOTHING_WRITTEN,
         1,
         std::nullopt},
        {"and so is one that reads as a value below 00",
         ":0100000/41BE\n" + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + "\nTYPE=-1",
         "\nABORTING! 'FILE TYPE' ERROR. NOT A INTEL HEX FILE" + at(1, 8, "RECORD TYPE IS NOT A HEX PAIR") + NOTHING_WRITTEN,
         1,
         std::nullopt},
};

// The four arguments, and what is refused before anything is opened.
const std::vector<RunCase> ARGUMENTS = {
        {"missing hex file, explicit size",
         "",
         {"MISSING.HEX", "0", "0", "1024"},
         BANNER + "\n",
         "CAN'T OPEN INPUT FILE: MISSING.HEX\nNO SUCH FILE OR DIRECTORY\n",
         1,
         std::nullopt},
        {"size 0 is checked before the file",
         "",
         {"MISSING.HEX", "0", "0", "0"},
         BANNER + "\nINSUFFICIENT MEMORY",
         "\nAN IMAGE HOLDS AT LEAST 1 BYTE; THE SIZE IS 0\n",
         1,
         std::nullopt},
        {"size 0K", END, {"PROG.HEX", "0", "0", "0K"}, BANNER + "\nINSUFFICIENT MEMORY", "\nAN IMAGE HOLDS AT LEAST 1 BYTE; THE SIZE IS 0\n", 1, std::nullopt},
        {"a size that is not a decimal number, K or M is refused before anything is opened",
         END,
         {"MISSING.HEX", "0", "0", "8000h"},
         BANNER,
         "\nOUTPUT FILE SIZE IS NOT A DECIMAL NUMBER OF BYTES, K OR M: 8000h\n",
         1,
         std::nullopt},
        {"a size with a point is refused", END, {"PROG.HEX", "0", "0", "3.5"}, BANNER,
         "\nOUTPUT FILE SIZE IS NOT A DECIMAL NUMBER OF BYTES, K OR M: 3.5\n", 1, std::nullopt},
        {"32K is 32 K as 32 is",
         record(0, 0x7FFF, {0x55}) + END,
         {"PROG.HEX", "0", "0", "32K"},
         EXPLICIT + report("7fff", "7fff", "7FFF", "7FFF") + verified("32.0", "55"),
         "",
         0,
         image(32768, {{0x7FFF, "\x55"}})},
        {"1024K counts in K: too large an image, and how large",
         END,
         {"PROG.HEX", "0", "0", "1024K"},
         BANNER + "\nINSUFFICIENT MEMORY",
         "\nAN IMAGE HOLDS AT MOST 1048560 BYTES; THIS ONE WOULD HOLD 1048576\n" "\n--i32hex, --lanes OR --swap ALLOW 64M; --i32hex ALSO READS THIS FILE\n",
         1,
         std::nullopt},
        {"an automatic size too large for an image says how large",
         record(0, 0, {1}) + ":02000002F0000C\n" + record(0, 0xFFFF, {2}) + END,
         {"PROG.HEX", "0", "0", "A"},
         scanned("1048576, or 1024.0K") + "\nINSUFFICIENT MEMORY",
         "\nAN IMAGE HOLDS AT MOST 1048560 BYTES; THIS ONE WOULD HOLD 1048576\n" "\n--i32hex, --lanes OR --swap ALLOW 64M; --i32hex ALSO READS THIS FILE\n",
         1,
         std::nullopt},
        {"size above the largest image",
         END,
         {"PROG.HEX", "0", "0", "1048561"},
         BANNER + "\nINSUFFICIENT MEMORY",
         "\nAN IMAGE HOLDS AT MOST 1048560 BYTES; THIS ONE WOULD HOLD 1048561\n" "\n--i32hex, --lanes OR --swap ALLOW 64M; --i32hex ALSO READS THIS FILE\n",
         1,
         std::nullopt},
        {"size beyond 32 bits",
         END,
         {"PROG.HEX", "0", "0", "4295491584"},
         BANNER + "\nINSUFFICIENT MEMORY",
         "\nAN IMAGE HOLDS AT MOST 1048560 BYTES; THIS ONE WOULD HOLD 4295491584\n",
         1,
         std::nullopt},
        {"largest image",
         record(0, 0xFFEF, {0x77}) + END,
         {"PROG.HEX", "0", "0", "1048560"},
         EXPLICIT + report("ffef", "ffef", "FFEF", "FFEF") + verified("1024.0", "77"),
         "",
         0,
         image(0xFFFF0, {{0xFFEF, "\x77"}})},
        {"three arguments", END, {"PROG.HEX", "0", "0"}, "",
         "\nzumarok TAKES 4 ARGUMENTS; 3 WERE GIVEN: PROG.HEX 0 0\n" + USAGE, 1, std::nullopt},
        {"bad start address",
         END,
         {"PROG.HEX", "0", "0x100", "1024"},
         BANNER + "\n",
         "\nFILE START ADDRESS IS NOT A HEX NUMBER OF AT MOST 8 DIGITS: 0x100\n",
         1,
         std::nullopt},
        {"bad device address",
         END,
         {"PROG.HEX", "12 ", "0", "1024"},
         BANNER + "\n\n",
         "\nDEVICE ADDRESS IS NOT A HEX NUMBER OF AT MOST 8 DIGITS: 12 \n",
         1,
         std::nullopt},
        {"bad device address before the pre-scan",
         END,
         {"PROG.HEX", "xyz", "A", "A"},
         BANNER,
         "\nDEVICE ADDRESS IS NOT A HEX NUMBER OF AT MOST 8 DIGITS: xyz\n",
         1,
         std::nullopt},
        {"bad start address before the pre-scan",
         END,
         {"PROG.HEX", "0", "123456789", "A"},
         BANNER,
         "\nFILE START ADDRESS IS NOT A HEX NUMBER OF AT MOST 8 DIGITS: 123456789\n",
         1,
         std::nullopt},
};

// The options, other than --i32hex.
const std::vector<RunCase> OPTION_RUNS = {
        {"--output names the image as given",
         record(0, 0, {0x42}) + END,
         {"--output=rom.img", "PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("0", "0", "0", "0") +
             "\nOUTPUT FILE 'rom.img' IS 1.0K LONG.\nCOMPARAING CHECKSUMS OF DATA SAVED WITH rom.img " + FIN +
             "\nrom.img VERIFIED, MODULO(16bit) CHECKSUMS: DATA=42, FILE=42",
         "",
         0,
         std::nullopt},
        {"--output with its value apart, and -o, the last one counting",
         record(0, 0, {0x42}) + END,
         {"--output", "x.bin", "PROG.HEX", "-o", "firmware_v1.bin", "0", "0", "1"},
         EXPLICIT + report("0", "0", "0", "0") +
             "\nOUTPUT FILE 'firmware_v1.bin' IS 1.0K LONG.\nCOMPARAING CHECKSUMS OF DATA SAVED WITH firmware_v1.bin " +
             FIN + "\nfirmware_v1.bin VERIFIED, MODULO(16bit) CHECKSUMS: DATA=42, FILE=42",
         "",
         0,
         std::nullopt},
        {"--output without a name", END, {"PROG.HEX", "0", "0", "1", "--output="}, "",
         "\nINVALID VALUE FOR --output: ''" + USAGE + "\n", 1, std::nullopt},
        {"-o as the last argument", END, {"PROG.HEX", "0", "0", "1", "-o"}, "",
         "\nINVALID VALUE FOR --output: ''" + USAGE + "\n", 1, std::nullopt},
        {"-o after -- is an argument", END, {"--", "-o", "0", "0", "1"}, BANNER + "\n",
         "CAN'T OPEN INPUT FILE: -o\nNO SUCH FILE OR DIRECTORY\n", 1, std::nullopt},
        {"--version: the version only",
         END,
         {"PROG.HEX", "--version", "0", "0", "1"},
         "zumarok " ZUMAROK_VERSION "\n",
         "",
         0,
         std::nullopt},
        {"--help: the usage and the options on standard output", END, {"--help"}, USAGE + OPTIONS, "", 0, std::nullopt},
        {"an unknown option is named before the usage, and nothing is opened",
         END,
         {"PROG.HEX", "0", "0", "1", "--fil=FF"},
         "",
         "\nUNKNOWN OPTION: --fil=FF" + USAGE,
         1,
         std::nullopt},
        {"a bad fill byte",
         END,
         {"--fill", "GG", "PROG.HEX", "0", "0", "1"},
         "",
         "\nINVALID HEX BYTE FOR --fill: 'GG'; IT IS 00 TO FF" + USAGE,
         1,
         std::nullopt},
        {"options and a wrong count of arguments: the usage as without them",
         END,
         {"--i32hex", "PROG.HEX", "0", "0"},
         "",
         "\nzumarok TAKES 4 ARGUMENTS; 3 WERE GIVEN: PROG.HEX 0 0\n" + USAGE,
         1,
         std::nullopt},
        {"--fill: the holes, before the device address and to the end of the K-rounded image",
         record(0, 0, {0x42}) + END,
         {"PROG.HEX", "--fill=ff", "10", "0", "1"},
         EXPLICIT + report("0", "0", "10", "10") + verified("1.0", "fb43"),
         "",
         0,
         std::string(16, '\xFF') + "\x42" + std::string(1024 - 17, '\xFF')},
        {"--fill with an automatic size, a file name after --",
         record(0, 0x10, {1}) + record(0, 0x12, {3}) + END,
         {"--fill", "5", "--", "PROG.HEX", "0", "0", "A"},
         scanned("19, or 0.0K") + "\n\n" + REPORTS + report("10", "12", "10", "12") +
             verified("0.0", "59"),
         "",
         0,
         std::string(16, '\x05') + "\x01\x05\x03"},
};

// --i32hex: record types 03, 04 and 05, and unsigned 32-bit addresses.
const std::vector<RunCase> I32HEX = {
        {"--i32hex: a type 04 base, then a type 02 base replaces it",
         ":020000040002F8\n" + record(0, 0, {1}) + ":020000021000EC\n" + record(0, 0, {2}) + END,
         {"--i32hex", "PROG.HEX", "0", "10000", "128"},
         EXPLICIT + report("10000", "20000", "0", "10000") + verified("128.0", "3"),
         "",
         0,
         image(131072, {{0, "\x02"}, {0x10000, "\x01"}})},
        {"--i32hex: a type 02 base, then a type 04 base replaces it",
         ":020000021000EC\n" + record(0, 0, {1}) + ":020000040002F8\n" + record(0, 0, {2}) + END,
         {"--i32hex", "PROG.HEX", "0", "10000", "128"},
         EXPLICIT + report("10000", "20000", "0", "10000") + verified("128.0", "3"),
         "",
         0,
         image(131072, {{0, "\x01"}, {0x10000, "\x02"}})},
        {"--i32hex: addresses above 80000000 with an explicit start of 8 digits",
         ":0200000480007A\n" + record(0, 0x10, {5}) + END,
         {"--i32hex", "PROG.HEX", "0", "80000000", "1"},
         EXPLICIT + report("80000010", "80000010", "10", "10") + verified("1.0", "5"),
         "",
         0,
         image(1024, {{0x10, "\x05"}})},
        {"--i32hex: a device address, and a record cut at the start",
         ":0200000480007A\n" + record(0, 0, {1, 2, 3}) + ":020000047FFF7C\n" + record(0, 0xFFFE, {7, 8, 9}) + END,
         {"--i32hex", "PROG.HEX", "100", "80000000", "1"},
         EXPLICIT + report("7ffffffe", "80000002", "100", "102") + verified("1.0", "e"),
         at(4, 14, "1 BYTE OF 1 RECORD REPLACES EARLIER DATA, FROM ADDRESS 80000000") + at(4, 1, "2 BYTES OF 1 RECORD LIE OUTSIDE THE IMAGE, FROM ADDRESS 7FFFFFFE"),
         0,
         image(1024, {{0x100, "\x09\x02\x03"}})},
        {"--i32hex: a start from A0000000 up is written with a leading 0",
         ":02000004A0005A\n" + record(0, 0, {7}) + END,
         {"--i32hex", "PROG.HEX", "0", "0A0000000", "1"},
         EXPLICIT + report("a0000000", "a0000000", "0", "0") + verified("1.0", "7"),
         "",
         0,
         image(1024, {{0, "\x07"}})},
        {"--i32hex: an STM32 image at 08000000, automatic start and size, start records placing nothing",
         ":020000040800F2\n" + record(0, 0, {1, 2}) + ":0400000300003800C1\n" + record(0, 0x10, {3}) +
             ":04000005080001ED01\n" + END,
         {"--i32hex", "PROG.HEX", "0", "A", "A"},
         scanned("17, or 0.0K") + "\n" + REPORTS +
             report("8000000", "8000010", "0", "10") + verified("0.0", "6"),
         "",
         0,
         image(17, {{0, "\x01\x02"}, {0x10, "\x03"}})},
        {"--i32hex: an STM32 image at 08000000, automatic start, explicit size",
         ":020000040800F2\n" + record(0, 0, {1, 2}) + record(0, 0x10, {3}) + END,
         {"--i32hex", "PROG.HEX", "0", "A", "1"},
         AUTOMATIC_START + report("8000000", "8000010", "0", "10") + verified("1.0", "6"),
         "",
         0,
         image(1024, {{0, "\x01\x02"}, {0x10, "\x03"}})},
        {"--i32hex: start records with a wrong checksum and a wrong count",
         record(0, 0, {1}) + ":04000005000000CD2B\n" + ":03000005000000CD2A\n" + END,
         {"--i32hex", "PROG.HEX", "0", "0", "1"},
         EXPLICIT + BAD_SUM + BAD_SUM + "\nDATA LOSS\nDATA LOSS" + report("0", "0", "0", "0") +
             verified("1.0", "1"),
         at(2, 18, "RECORD CHECKSUM IS 2B, ITS BYTES NEED 2A") + at(3, 16, "RECORD CHECKSUM IS CD, ITS BYTES NEED F8") +
             at(3, 18, "2 STRAY CHARACTERS OUTSIDE A RECORD"),
         1,
         image(1024, {{0, "\x01"}})},
        {"--i32hex: a linear base with a wrong checksum",
         ":020000040000FB\n" + record(0, 0, {1}) + END,
         {"--i32hex", "PROG.HEX", "0", "0", "1"},
         EXPLICIT + BAD_SUM + report("0", "0", "0", "0") + verified("1.0", "1"),
         at(1, 14, "RECORD CHECKSUM IS FB, ITS BYTES NEED FA"),
         1,
         image(1024, {{0, "\x01"}})},
        {"--i32hex: types past 05 are still refused",
         ":00000006FA\n" + END,
         {"--i32hex", "PROG.HEX", "0", "0", "1"},
         EXPLICIT + "\nTYPE=6",
         "\nABORTING! 'FILE TYPE' ERROR. NOT A INTEL HEX FILE" + at(1, 8, "RECORD TYPE 06 IS NOT ONE OF 00 TO 05") + NOTHING_WRITTEN,
         1,
         std::nullopt},
};

// Data that replaces data placed earlier.
const std::vector<RunCase> REPLACED = {
        {"replaced: one byte of a later record",
         record(0, 0, {1, 2, 3}) + record(0, 1, {9}) + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("0", "2", "0", "2") + verified("1.0", "d"),
         at(2, 10, "1 BYTE OF 1 RECORD REPLACES EARLIER DATA, FROM ADDRESS 1"),
         0,
         image(1024, {{0, "\x01\x09\x03"}})},
        {"replaced: a record at 70 over the first bytes of one at 80, across placed-bit words",
         record(0, 0x80, std::vector<unsigned char>(32, 0x11)) + record(0, 0x70, std::vector<unsigned char>(32, 0x22)) +
             END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("70", "9f", "70", "9F") + verified("1.0", "550"),
         at(2, 42, "16 BYTES OF 1 RECORD REPLACE EARLIER DATA, FROM ADDRESS 80"),
         0,
         image(1024, {{0x70, std::string(32, '\x22')}, {0x90, std::string(16, '\x11')}})},
        {"replaced: a whole record, written again at once with other values",
         record(0, 0x100, {1, 2}) + record(0, 0x100, {3, 4}) + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("100", "101", "100", "101") + verified("1.0", "7"),
         at(2, 10, "2 BYTES OF 1 RECORD REPLACE EARLIER DATA, FROM ADDRESS 100"),
         0,
         image(1024, {{0x100, "\x03\x04"}})},
        {"replaced: a record that starts before an earlier one and ends inside it, in both passes",
         record(0, 4, {1, 2, 3, 4}) + record(0, 2, {9, 9, 9, 9}) + END,
         {"PROG.HEX", "0", "A", "A"},
         scanned("8, or 0.0K") + "\n" + REPORTS + report("2", "7", "2", "7") +
             verified("0.0", "2b"),
         at(2, 14, "2 BYTES OF 1 RECORD REPLACE EARLIER DATA, FROM ADDRESS 4"),
         0,
         image(8, {{2, "\x09\x09\x09\x09\x03\x04"}})},
        {"replaced: the same place through another segment",
         record(0, 0x10, {1}) + ":020000020001FB\n" + record(0, 0, {2}) + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("10", "10", "10", "10") + verified("1.0", "2"),
         at(3, 10, "1 BYTE OF 1 RECORD REPLACES EARLIER DATA, FROM ADDRESS 10"),
         0,
         image(1024, {{0x10, "\x02"}})},
        {"not replaced: the same values written twice",
         record(0, 0, {1, 2}) + record(0, 0, {1, 2}) + record(0, 1, {2}) + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("0", "1", "0", "1") + verified("1.0", "3"),
         "",
         0,
         image(1024, {{0, "\x01\x02"}})},
        {"replaced: bytes of two records, the same values among them not counted",
         record(0, 0, {1, 2, 3}) + record(0, 0, {1, 7, 3}) + record(0, 2, {8}) + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("0", "2", "0", "2") + verified("1.0", "10"),
         at(2, 12, "2 BYTES OF 2 RECORDS REPLACE EARLIER DATA, FROM ADDRESS 1"),
         0,
         image(1024, {{0, "\x01\x07\x08"}})},
        {"replaced: only what lands inside the image counts",
         record(0, 0x3FE, {1, 2, 3, 4}) + record(0, 0x3FF, {5, 6}) + record(0, 0x401, {7}) + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + report("3fe", "401", "3FE", "400") + verified("1.0", "6"),
         at(2, 10, "1 BYTE OF 1 RECORD REPLACES EARLIER DATA, FROM ADDRESS 3FF") + at(1, 1, "4 BYTES OF 3 RECORDS LIE OUTSIDE THE IMAGE, FROM ADDRESS 400"),
         0,
         image(1024, {{0x3FE, "\x01\x05"}})},
        {"replaced data and a checksum error: both told, the status is the checksum's",
         record(0, 0, {1}) + ":0100000002FE\n" + END,
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + BAD_SUM + report("0", "0", "0", "0") + verified("1.0", "2"),
         at(2, 12, "RECORD CHECKSUM IS FE, ITS BYTES NEED FD") +
             at(2, 10, "1 BYTE OF 1 RECORD REPLACES EARLIER DATA, FROM ADDRESS 0"),
         1,
         image(1024, {{0, "\x02"}})},
        {"replaced data before the file ends without an end record",
         record(0, 0, {1}) + record(0, 0, {2}),
         {"PROG.HEX", "0", "0", "1"},
         EXPLICIT + FIN + "\nDATA LOSS\nSOURCE FILE ERROR ':'",
         at(2, 14, NO_END) + at(2, 10, "1 BYTE OF 1 RECORD REPLACES EARLIER DATA, FROM ADDRESS 0") + NOTHING_WRITTEN,
         1,
         std::nullopt},
};

// The lines of lane `k` of `n` for PROG.bin: which offsets it holds, then
// the writer's and a successful verifier's lines.
// `words`: the word sum of a lane two bytes wide.
std::string lane(int k, int n, const std::string& offsets, const char* kilobytes, const char* sum,
                 const char* words = nullptr) {
    // k counts from 0, so the last of n lanes is n - 1. The name puts the number between the
    // input's stem and .bin.
    const std::string name = "PROG." + std::to_string(k) + ".bin";
    // The offsets are the first three places the lane takes from the image, in hex. Eight lanes of
    // 2 bytes repeat every 16 bytes, so lane 5 holds A-B, 1A-1B and 2A-2B, and each lane of a
    // 1024-byte image is 128 bytes, shown as 0.1K. The word sum line belongs to lanes two bytes
    // wide only: bytes 03 FF sum to 102 as bytes but read FF03 as one little-endian word.
    return "\nLANE " + std::to_string(k) + " OF " + std::to_string(n) + ": IMAGE OFFSETS " + offsets + " ..." +
           "\nOUTPUT FILE '" + name + "' IS " + kilobytes + "K LONG.\nCOMPARAING CHECKSUMS OF DATA SAVED WITH " + name +
           " " + FIN + "\n" + name + " VERIFIED, MODULO(16bit) CHECKSUMS: DATA=" + sum + ", FILE=" + sum +
           (words != nullptr ? "\nWORD SUM OF " + name + ": " + words + " (16-BIT LITTLE-ENDIAN WORDS)" : "");
}
// The case adds the cell size and the rows. A row has 64 cells, so it spans 400 bytes (hex) with
// cells of 16 and 800 with cells of 32, the size seen for 65537 bytes and for 128K. At 128K the 64
// rows begin at 0 and the last at 1F800; the 63 without data before it shrink to one "..." line,
// whereas the two empty rows of the 4K map are printed in full.
const std::string MAP_OF = "\nIMAGE MAP, ONE CHARACTER FOR ";

// Byte lanes, the byte order and the map.
const std::vector<RunCase> LANES = {
    {"two lanes: the even and the odd bytes, each file verified",
     record(0, 0, {1, 2, 3, 4, 5, 6}) + END,
     {"--lanes=2", "PROG.HEX", "0", "0", "1"},
     EXPLICIT + report("0", "5", "0", "5") + "\nLANE 0 OF 2: IMAGE OFFSETS 0, 2, 4 ..." +
         "\nOUTPUT FILE 'PROG.0.bin' IS 0.5K LONG.\nCOMPARAING CHECKSUMS OF DATA SAVED WITH PROG.0.bin " + FIN +
         "\nPROG.0.bin VERIFIED, MODULO(16bit) CHECKSUMS: DATA=9, FILE=9" + "\nLANE 1 OF 2: IMAGE OFFSETS 1, 3, 5 ..." +
         "\nOUTPUT FILE 'PROG.1.bin' IS 0.5K LONG.\nCOMPARAING CHECKSUMS OF DATA SAVED WITH PROG.1.bin " + FIN +
         "\nPROG.1.bin VERIFIED, MODULO(16bit) CHECKSUMS: DATA=c, FILE=c",
     "",
     0,
     std::nullopt},
    {"a lane width above 1, and eight lanes, say their offsets in hex",
     record(0, 0, {1}) + END,
     {"--lanes", "8", "--lane-width", "2", "PROG.HEX", "0", "0", "1"},
     EXPLICIT + report("0", "0", "0", "0") + lane(0, 8, "0-1, 10-11, 20-21", "0.1", "1", "0001") +
         lane(1, 8, "2-3, 12-13, 22-23", "0.1", "0", "0000") + lane(2, 8, "4-5, 14-15, 24-25", "0.1", "0", "0000") +
         lane(3, 8, "6-7, 16-17, 26-27", "0.1", "0", "0000") + lane(4, 8, "8-9, 18-19, 28-29", "0.1", "0", "0000") +
         lane(5, 8, "A-B, 1A-1B, 2A-2B", "0.1", "0", "0000") + lane(6, 8, "C-D, 1C-1D, 2C-2D", "0.1", "0", "0000") +
         lane(7, 8, "E-F, 1E-1F, 2E-2F", "0.1", "0", "0000"),
     "",
     0,
     std::nullopt},
    {"an explicit size that the lanes do not take whole is refused before anything is opened",
     END,
     {"--lanes=4", "--lane-width=2", "MISSING.HEX", "0", "0", "1028"},
     BANNER,
     "\nOUTPUT FILE SIZE 1028 IS NOT A MULTIPLE OF 8\n",
     1,
     std::nullopt},
    {"nor one that the swap does not",
     END,
     {"--swap=4", "--lanes=2", "MISSING.HEX", "0", "0", "1030"},
     BANNER,
     "\nOUTPUT FILE SIZE 1030 IS NOT A MULTIPLE OF 4\n",
     1,
     std::nullopt},
    {"an automatic size is rounded up to what the lanes take whole, with fill",
     record(0, 0, {1, 2, 3}) + END,
     {"--lanes=2", "--lane-width=2", "--fill=FF", "PROG.HEX", "0", "0", "A"},
     scanned("4, or 0.0K") + "\n\n" + REPORTS + report("0", "2", "0", "2") +
         "\nLANE 0 OF 2: IMAGE OFFSETS 0-1, 4-5, 8-9 ..." +
         "\nOUTPUT FILE 'PROG.0.bin' IS 0.0K LONG.\nCOMPARAING CHECKSUMS OF DATA SAVED WITH PROG.0.bin " + FIN +
         "\nPROG.0.bin VERIFIED, MODULO(16bit) CHECKSUMS: DATA=3, FILE=3" +
         "\nWORD SUM OF PROG.0.bin: 0201 (16-BIT LITTLE-ENDIAN WORDS)" +
         "\nLANE 1 OF 2: IMAGE OFFSETS 2-3, 6-7, A-B ..." +
         "\nOUTPUT FILE 'PROG.1.bin' IS 0.0K LONG.\nCOMPARAING CHECKSUMS OF DATA SAVED WITH PROG.1.bin " + FIN +
         "\nPROG.1.bin VERIFIED, MODULO(16bit) CHECKSUMS: DATA=102, FILE=102" +
         "\nWORD SUM OF PROG.1.bin: FF03 (16-BIT LITTLE-ENDIAN WORDS)",
     "",
     0,
     std::nullopt},
    {"a swap reverses every group of the image",
     record(0, 0, {1, 2, 3, 4, 5}) + END,
     {"--swap=2", "PROG.HEX", "0", "0", "A"},
     scanned("6, or 0.0K") + "\n\n" + REPORTS + report("0", "4", "0", "4") +
         "\nOUTPUT FILE 'PROG.bin' IS 0.0K LONG.\nCOMPARAING CHECKSUMS OF DATA SAVED WITH PROG.bin " + FIN +
         "\nPROG.bin VERIFIED, MODULO(16bit) CHECKSUMS: DATA=f, FILE=f",
     "",
     0,
     std::string("\x02\x01\x04\x03\x00\x05", 6)},
    {"lanes, a value out of range", END, {"--lanes=9", "PROG.HEX", "0", "0", "1"}, "",
     "\nINVALID VALUE FOR --lanes: '9'; IT IS 2 TO 8" + USAGE + "\n", 1, std::nullopt},
    {"one lane is no split", END, {"--lanes=1", "PROG.HEX", "0", "0", "1"}, "",
     "\nINVALID VALUE FOR --lanes: '1'; IT IS 2 TO 8" + USAGE + "\n", 1, std::nullopt},
    {"a lane width of 3", END, {"--lanes=2", "--lane-width=3", "PROG.HEX", "0", "0", "1"}, "",
     "\nINVALID VALUE FOR --lane-width: '3'; IT IS 1, 2 OR 4" + USAGE + "\n", 1, std::nullopt},
    {"a swap of 8", END, {"--swap", "8", "PROG.HEX", "0", "0", "1"}, "",
     "\nINVALID VALUE FOR --swap: '8'; IT IS 2 OR 4" + USAGE + "\n", 1, std::nullopt},
    {"a lane width without lanes", END, {"--lane-width=2", "PROG.HEX", "0", "0", "1"}, "",
     "\n--lane-width NEEDS --lanes" + USAGE + "\n", 1, std::nullopt},
    {"a map of a sparse image: a cell of 16 bytes is # where any byte was placed",
     record(0, 0x10, {1}) + record(0, 0xFF0, {2, 3}) + END,
     {"--map", "PROG.HEX", "0", "0", "4"},
     EXPLICIT + report("10", "ff1", "10", "FF1") + MAP_OF + "16 BYTES: # DATA, . NONE" + "\n000000 .#" +
         std::string(62, '.') + "\n000400 " + std::string(64, '.') + "\n000800 " + std::string(64, '.') +
         "\n000C00 " + std::string(63, '.') + "#" + "\nDATA AT 10, FF0-FF1" + verified("4.0", "6"),
     "",
     0,
     image(4096, {{0x10, "\x01"}, {0xFF0, "\x02\x03"}})},
    {"a map of a full image",
     [] {
         std::string hex;
         for (unsigned at = 0; at < 1024; at += 16) hex += record(0, at, std::vector<unsigned char>(16, 1));
         return hex + END;
     }(),
     {"--map", "PROG.HEX", "0", "0", "1"},
     EXPLICIT + report("0", "3ff", "0", "3FF") + MAP_OF + "16 BYTES: # DATA, . NONE" + "\n000000 " +
         std::string(64, '#') + "\nDATA AT 0-3FF" + verified("1.0", "400"),
     "",
     0,
     std::string(1024, '\x01')},
    {"a map whose last line is short, with a byte in its last cell; larger cells for a larger image",
     record(0, 1029, {7}) + END,
     {"--map", "PROG.HEX", "0", "0", "1030"},
     EXPLICIT + report("405", "405", "405", "405") + MAP_OF + "16 BYTES: # DATA, . NONE" + "\n000000 " +
         std::string(64, '.') + "\n000400 #" + "\nDATA AT 405" + verified("1.0", "7"),
     "",
     0,
     image(1030, {{1029, "\x07"}})},
    {"cells of 32 bytes for 128K",
     ":020000021000EC\n" + record(0, 0xFFFF, {7}) + END,
     {"--map", "PROG.HEX", "0", "0", "128"},
     // 63 rows without data are one line.
     EXPLICIT + report("1ffff", "1ffff", "1FFFF", "1FFFF") + MAP_OF + "32 BYTES: # DATA, . NONE" + "\n..." +
         "\n01F800 " + std::string(63, '.') + "#" + "\nDATA AT 1FFFF" + verified("128.0", "7"),
     "",
     0,
     image(131072, {{0x1FFFF, "\x07"}})},
    {"a map whose last cell holds one byte of the image, placed; a record that ends a cell marks it only",
     record(0, 0, data(counting(1, 16))) + record(0, 0x400, {9}) + END,
     {"--map", "PROG.HEX", "0", "0", "1025"},
     EXPLICIT + report("0", "400", "0", "400") + MAP_OF + "16 BYTES: # DATA, . NONE" + "\n000000 #" +
         std::string(63, '.') + "\n000400 #" + "\nDATA AT 0-F, 400" + verified("1.0", "91"),
     "",
     0,
     image(1025, {{0, counting(1, 16)}, {0x400, "\x09"}})},
    {"a map of cells of 32 bytes whose last cell holds one byte of the image",
     record(0, 0x20, {1}) + ":020000021000EC\n" + record(0, 0, {2}) + END,
     {"--map", "PROG.HEX", "0", "0", "65537"},
     EXPLICIT + report("20", "10000", "20", "10000") + MAP_OF + "32 BYTES: # DATA, . NONE" + "\n000000 .#" +
         std::string(62, '.') + "\n..." + "\n010000 #" + "\nDATA AT 20, 10000" + verified("64.0", "3"),
     "",
     0,
     image(65537, {{0x20, "\x01"}, {0x10000, "\x02"}})},
    {"--swap=2 alone lets an image hold more than 1048560 bytes",
     record(0, 0, {1, 2}) + ":02000002FFFFFE\n" + record(0, 0xE, {3, 4}) + record(0, 0xFFFF, {5}) + END,
     {"--swap=2", "PROG.HEX", "0", "0", "2M"},
     EXPLICIT + report("0", "10ffef", "0", "10FFEF") + verified("2048.0", "f"),
     "",
     0,
     image(std::size_t{2} << 20, {{0, "\x02\x01"}, {0xFFFFE, "\x04\x03"}, {0x10FFEE, "\x05"}})},
    {"without it the same image is too large", END, {"PROG.HEX", "0", "0", "2M"}, BANNER + "\nINSUFFICIENT MEMORY",
     "\nAN IMAGE HOLDS AT MOST 1048560 BYTES; THIS ONE WOULD HOLD 2097152\n" "\n--i32hex, --lanes OR --swap ALLOW 64M; --i32hex ALSO READS THIS FILE\n", 1, std::nullopt},
};

// Runs every case with the default buffer and a tiny one.
void check_runs(const std::vector<RunCase>& cases) {
    // Nothing is shared between the cases, so a table may be reordered or extended freely. The
    // input is compared at the end of each run too, whatever the outcome.
    for (const RunCase& c : cases) {
        // Three bytes are fewer than the shortest record, so records, hex pairs and line ends fall
        // across refills of the buffer. Both sizes must give the same streams and the same line
        // and column numbers, which shows that no result depends on where a read stops. The 3 is
        // spelled as a size_t because a braced list in a range-for needs elements of one type.
        for (std::size_t buffer : {DEFAULT_BUFFER_SIZE, std::size_t{3}}) {
            // Without this a failed comparison would name only the line in this function, which
            // serves all the tables.
            SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(buffer));
            // A new directory for each run, inside both loops. Were it shared, the PROG.bin of the
            // first buffer size would still be there for the second, and the checks for its
            // presence or absence would prove nothing.
            TempDir dir;
            dir.write("PROG.HEX", c.hex);
            const RunOutput got = test::run_in(dir, c.args, buffer);
            // Fails without stopping, so one run reports its output, errors and status together; a
            // wrong message is often explained by the status beside it.
            EXPECT_EQ(got.out, c.out);
            // Many expected texts stop before the last newline of the stream. test::ended is
            // applied to the expected side only, so what the program printed is compared as it
            // came.
            EXPECT_EQ(got.err, test::ended(c.err));
            EXPECT_EQ(got.status, c.status);
            if (c.output) {
                // An ASSERT leaves check_runs at once, so the cases after this one are not run.
                // Going on to read an image that is not there would only add a second, misleading
                // failure.
                ASSERT_TRUE(dir.exists("PROG.bin"));
                // Compared as a bool and not with EXPECT_EQ, because a difference would otherwise
                // print both images, up to 2 MiB of mostly zero bytes.
                EXPECT_TRUE(dir.read("PROG.bin") == *c.output) << "image differs";
            } else {
                // Covers refused arguments, builds that broke off, and runs that write under other
                // names.
                EXPECT_FALSE(dir.exists("PROG.bin"));
            }
            // The input must come through unchanged, also when the run fails.
            EXPECT_EQ(dir.read("PROG.HEX"), c.hex);
        }
    }
}

// A byte lands at address - start + device address and is dropped outside the image. Start 800 and
// 16 bytes at 7F8: the first 8 fall below, 18 to 1F land at 0 to 7 and sum to dc; the 16 bytes at
// 700 make it 24 dropped. Device address FFFFFFFF counts as -1, so of AA BB at address 0 only BB
// is kept, at offset 0. A 16-byte record at F0 ends right at start 100 and still has its checksum
// checked; one at EF ends a byte lower and is skipped unchecked.
TEST(Run, PlacesRecordsByStartAndDeviceAddress) { check_runs(PLACEMENT); }
TEST(Run, AutomaticStartAndSize) { check_runs(AUTOMATIC); }
// A segment value counts in units of 16 bytes: 1234 with offset 5 is address 12345. A segment
// record with a wrong checksum still sets the base: 0E54 moves the byte at offset 1 to E541, and
// the automatic size becomes 58690. A character that is not a hex digit still has a value, '/'
// being -1, 'G' 16 and 'I' 18. So "/0" is -16, stored as F0; "/G" is 0, a data record; "/I" is 2,
// a segment record. The run goes on and fails with status 1.
TEST(Run, ChecksumsAndRecordForms) { check_runs(RECORDS); }
// Here the build stops and no image is left. An unusable type is printed as its number: "G0" is 16
// * 16 = 256 and "0/" is 0 * 16 - 1 = -1, neither of which is a byte, so the message says it is
// not a hex pair. 25 characters outside a record are let pass; the 26th ends the run, so of 30
// only 26 are told. The pre-scan stops at a refused type too, without the line that nothing was
// written.
TEST(Run, FramingFaultsEndTheBuild) { check_runs(FRAMING); }
// The size is checked first, so a missing file with size 0 is told about the size. Up to 512 a
// bare number counts in K, so 513 is 513 bytes, while 1024K is 1048576 bytes and 16 over the limit
// of 1048560. 4295491584 is 2^32 + 524288: cut to 32 bits it would pass as 512K, so the message
// must show the full number. It leaves out the hint at 64M, which could not help there.
TEST(Run, ArgumentsAndSizes) { check_runs(ARGUMENTS); }
// Fill reaches the holes between records as well as both ends: with device address 10 there are 16
// bytes of FF, then 42, then 1007 more. In the automatic case 19 bytes hold 17 of 05 with 01 and
// 03, and 85 + 4 is 59 hex. Of several --output or -o the last counts, and after -- even -o is
// taken as the input's name.
TEST(Run, Options) { check_runs(OPTION_RUNS); }
// A type 04 value is the upper half of the address: 0002 gives 20000, 0800 gives 08000000. A 02 or
// 04 record replaces the base set before it and is not added to it. In the case cut at 80000000,
// the record at 7FFFFFFE loses 07 and 08, and its 09 lands at device offset 100 over an earlier
// 01. That byte is the record's third, told at column 10 + 2 * 2 = 14. Records of type 03 and 05
// are checked but place nothing.
TEST(Run, I32hex) { check_runs(I32HEX); }
// A byte counts as replaced only when it lands inside the image, on a place already written, with
// another value. Over 1 2 3 come 1 7 3 and then an 8 at address 2: 7 for 2 and 8 for 3 make 2
// bytes of 2 records, first at address 1, column 12. The later value stays in the image. Places
// are compared after the segment base is added, so 0001:0000 meets address 10. Replacing alone
// leaves the status 0.
TEST(Run, ReplacedData) { check_runs(REPLACED); }
// The swap comes before the split. Five bytes with --swap=2 are rounded up to 6, and 1 2 3 4 5 0
// becomes 2 1 4 3 0 5. An automatic size is rounded up like this, but an explicit one is refused:
// 1028 is no multiple of 4 lanes * 2 bytes. In the 2M case the last byte, at 10FFEF, moves to
// 10FFEE, while the address report still names the place before the swap.
TEST(Run, LanesSwapAndMap) { check_runs(LANES); }

// A run that ends before its new image is written whole and verified leaves
// the target as it found it: the old image, its bytes and its time, or no
// file where there was none; and no unfinished file beside it.
TEST(Run, AFailedRunKeepsWhatTheTargetHeld) {
    // The cases stop at different points: a bad or too large size before the input is read, the
    // others part way through the build. In each the old image must not have been opened for
    // writing by then.
    const struct {
        const char* name;
        std::string hex;
        std::vector<std::string> args;
    } cases[] = {
        {"a file cut in a record", ":01000000", {"PROG.HEX", "0", "0", "1"}},
        {"a refused record type", ":020000040000FA\n" + END, {"PROG.HEX", "0", "0", "1"}},
        {"a missing end record", record(0, 0, {1}), {"PROG.HEX", "0", "0", "1"}},
        {"too many strays", std::string(30, 'x') + END, {"PROG.HEX", "0", "0", "1"}},
        {"the same, automatic start", ":01000000", {"PROG.HEX", "0", "A", "1"}},
        {"a bad size", END, {"PROG.HEX", "0", "0", "1X"}},
        {"too large an image", END, {"PROG.HEX", "0", "0", "2M"}},
    };
    for (const auto& c : cases) {
        // Without an old image the rule turns round: the run must not leave a new, partial or
        // empty one.
        for (bool old_image : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (old_image ? ", an old image" : ", no image"));
            TempDir dir;
            dir.write("PROG.HEX", c.hex);
            if (old_image) dir.write("PROG.bin", "an image from an earlier run");
            const auto path = test::path_of(dir.file("PROG.bin"));
            // Taken before the run. The default value stands in where there is no image, because
            // last_write_time throws for a missing file.
            const auto old_time = old_image ? std::filesystem::last_write_time(path)
                                            : std::filesystem::file_time_type{};
            EXPECT_EQ(test::run_in(dir, c.args).status, 1);
            // One line for both halves: the image exists after the run exactly if it did before.
            EXPECT_EQ(dir.exists("PROG.bin"), old_image);
            if (old_image) {
                EXPECT_EQ(dir.read("PROG.bin"), "an image from an earlier run");
                // The bytes alone would not show a target that was rewritten with its own
                // contents; the time does.
                EXPECT_EQ(std::filesystem::last_write_time(path), old_time);
            }
            // Lists all that the directory holds, so a temporary file left behind under whatever
            // name is found.
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(test::path_of(dir.path())))
                names.push_back(entry.path().filename().string());
            // A directory_iterator gives its entries in no fixed order, and the comparison below
            // needs one.
            std::sort(names.begin(), names.end());
            const std::vector<std::string> expected =
                old_image ? std::vector<std::string>{"PROG.HEX", "PROG.bin"} : std::vector<std::string>{"PROG.HEX"};
            EXPECT_EQ(names, expected);
        }
    }
}

// The lane files go together: all are checked before the build, and either
// every one is the new one or every one is as it was.
TEST(Run, LaneFilesAreCheckedAndReplacedTogether) {
    // Image bytes 01 02 03 04: lane 0 takes 01 03 and lane 1 takes 02 04.
    const std::string hex = record(0, 0, {1, 2, 3, 4}) + END;
    {
        SCOPED_TRACE("a lane file that would be the input");
        TempDir dir;
        // The lane names come from the input's name up to its first '.', so ROM.0.bin gives
        // ROM.0.bin and ROM.1.bin, and the first would overwrite the input.
        dir.write("ROM.0.bin", hex);
        const RunOutput got = test::run_in(dir, {"--lanes=2", "ROM.0.bin", "0", "0", "1"});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, "CAN'T OPEN TARGET FILE: ROM.0.bin\nIT IS THE INPUT FILE: ROM.0.bin\n");
        EXPECT_EQ(dir.read("ROM.0.bin"), hex);
        // The refusal of one lane file must keep the other from being made, though nothing stood
        // in its way.
        EXPECT_FALSE(dir.exists("ROM.1.bin"));
    }
    {
        SCOPED_TRACE("a lane file that cannot be replaced, after one that can");
        TempDir dir;
        dir.write("PROG.HEX", hex);
        dir.write("PROG.0.bin", "old even");
        // A directory under the name of the second lane is a target that cannot be replaced by a
        // file. Lane 0 has been found good by then, so this shows that it is not written ahead of
        // the check on lane 1.
        std::filesystem::create_directory(test::path_of(dir.file("PROG.1.bin")));
        const RunOutput got = test::run_in(dir, {"--lanes=2", "PROG.HEX", "0", "0", "1"});
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, "CAN'T OPEN TARGET FILE: PROG.1.bin\nIT IS A DIRECTORY\n");
        EXPECT_EQ(dir.read("PROG.0.bin"), "old even");
        // Counts the entries: the input, the old lane 0 and the directory. A fourth would be an
        // unfinished file left from the lane that passed. The default-made iterator is the end of
        // the range.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(test::path_of(dir.path())),
                                std::filesystem::directory_iterator()),
                  3);
    }
    {
        SCOPED_TRACE("a failed build, then a sound one");
        TempDir dir;
        // The record breaks off inside its address field, so the build fails after both targets
        // were accepted.
        dir.write("PROG.HEX", ":0100");
        dir.write("PROG.0.bin", "old even");
        dir.write("PROG.1.bin", "old odd");
        EXPECT_EQ(test::run_in(dir, {"--lanes=2", "PROG.HEX", "0", "0", "1"}).status, 1);
        EXPECT_EQ(dir.read("PROG.0.bin"), "old even");
        EXPECT_EQ(dir.read("PROG.1.bin"), "old odd");
        // Run again over the same old files, to show that what the failed run left behind does not
        // hinder a good one.
        dir.write("PROG.HEX", hex);
        EXPECT_EQ(test::run_in(dir, {"--lanes=2", "PROG.HEX", "0", "0", "1"}).status, 0);
        // The 1024-byte image gives each of the two lanes 512 bytes. Both old files were shorter,
        // and nothing of their text may remain.
        EXPECT_TRUE(dir.read("PROG.0.bin") == image(512, {{0, "\x01\x03"}}));
        EXPECT_TRUE(dir.read("PROG.1.bin") == image(512, {{0, "\x02\x04"}}));
    }
}

// With --i32hex, --lanes or --swap an image holds up to 64 MiB.
TEST(Run, TheLargestImages) {
    TempDir dir;
    // One byte at 08000000, the base set by a type 04 record. With the automatic start that is
    // offset 0 of the image.
    dir.write("PROG.HEX", ":020000040800F2\n" + record(0, 0, {0x5A}) + END);
    // 65M is one M over the limit: 68157440 against 67108864 bytes. The message has no hint at
    // larger images, as --i32hex already gives the highest limit.
    RunOutput got = test::run_in(dir, {"--i32hex", "PROG.HEX", "0", "A", "65M"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "\nAN IMAGE HOLDS AT MOST 67108864 BYTES; THIS ONE WOULD HOLD 68157440\n");
    // Without --i32hex this file's type 04 record would be refused as well. Only the size is told,
    // which shows that the size is checked before any record is read.
    got = test::run_in(dir, {"PROG.HEX", "0", "0", "2M"});
    EXPECT_EQ(got.err,
              "\nAN IMAGE HOLDS AT MOST 1048560 BYTES; THIS ONE WOULD HOLD 2097152\n"
              "\n--i32hex, --lanes OR --swap ALLOW 64M; --i32hex ALSO READS THIS FILE\n");
    // Exactly the limit, which is still allowed.
    got = test::run_in(dir, {"--i32hex", "PROG.HEX", "0", "A", "64M"});
    EXPECT_EQ(got.status, 0) << got.err;
    // Read whole into memory, 64 MiB. Only its length and first byte are looked at, since building
    // an expected image of the same size would gain little.
    const std::string written = dir.read("PROG.bin");
    EXPECT_EQ(written.size(), std::size_t{64} << 20);
    EXPECT_EQ(written[0], '\x5A');
}

TEST(Run, AnEarlierImageIsReplacedWhole) {
    // Whether the old image was longer or shorter.
    TempDir dir;
    dir.write("PROG.HEX", record(0, 0, {0x42}) + END);
    // The new image is 1024 bytes, between the two old sizes. Writing over the 5000 bytes in place
    // would leave old 'x' bytes after it; the 10-byte file has to grow.
    for (std::size_t old_size : {std::size_t{5000}, std::size_t{10}}) {
        dir.write("PROG.bin", std::string(old_size, 'x'));
        const RunOutput got = test::run_in(dir, {"PROG.HEX", "0", "0", "1"});
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_TRUE(dir.read("PROG.bin") == image(1024, {{0, "\x42"}})) << old_size;
    }
}

// The image is named after the input with .bin, so an input that already ends in .bin and has a
// short stem is its own target. The check has to look at the file itself and not at the name,
// because links give one file several names.
TEST(Run, NeverWritesOverTheInput) {
    const std::string hex = record(0, 0, {1}) + END;
    TempDir dir;
    dir.write("PROG.bin", hex);
    RunOutput got = test::run_in(dir, {"PROG.bin", "0", "0", "1"});
    EXPECT_EQ(got.status, 1);
    // Both address line feeds are out but not the line that begins the build: the target is
    // refused before any record is converted.
    EXPECT_EQ(got.out, BANNER + "\n\n");
    EXPECT_EQ(got.err, "CAN'T OPEN TARGET FILE: PROG.bin\nIT IS THE INPUT FILE: PROG.bin\n");
    EXPECT_EQ(dir.read("PROG.bin"), hex);

    // The stray characters' location line of the pre-scan ends its own line
    // before the refusal, with standard error read alone.
    dir.write("PROG.bin", "abc" + hex);
    // With an automatic size the pre-scan reads the input first, so its complaint about the three
    // strays comes ahead of the refusal. The explicit run above has no such line.
    got = test::run_in(dir, {"PROG.bin", "0", "A", "A"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err,
              "\nPROG.bin:1:1: 3 STRAY CHARACTERS OUTSIDE A RECORD\n"
              "CAN'T OPEN TARGET FILE: PROG.bin\nIT IS THE INPUT FILE: PROG.bin\n");
    EXPECT_EQ(dir.read("PROG.bin"), "abc" + hex);

    // The same file under other names: hard links, and symbolic links where
    // the system lets us make them.
    namespace fs = std::filesystem;
    dir.write("REAL.HEX", hex);
    // HARD.HEX would be written to HARD.bin, and both are links to the contents of REAL.HEX. The
    // names differ, so comparing paths would let the run destroy its input. The call takes no
    // error_code, so a file system without hard links fails the test by an exception.
    fs::create_hard_link(dir.file("REAL.HEX"), dir.file("HARD.bin"));
    fs::create_hard_link(dir.file("REAL.HEX"), dir.file("HARD.HEX"));
    std::vector<std::string> inputs = {"HARD.HEX", "./HARD.HEX"};
    std::error_code no_links;
    // The error_code keeps the test going where symbolic links are not permitted, as for ordinary
    // users on many Windows systems. SYM.HEX joins the inputs only if both links could be made.
    fs::create_symlink("REAL.HEX", dir.file("SYM.bin"), no_links);
    if (!no_links) fs::create_symlink("REAL.HEX", dir.file("SYM.HEX"), no_links);
    if (!no_links) inputs.push_back("SYM.HEX");
    for (const std::string& input : inputs) {
        got = test::run_in(dir, {input, "0", "A", "A"});
        EXPECT_EQ(got.status, 1) << input;
        // Only part of the message is looked for, because the names in it change with the input,
        // as "./HARD.HEX" does.
        EXPECT_NE(got.err.find("IT IS THE INPUT FILE"), std::string::npos) << input;
        // Read through the first name, which shares its contents with the links, so a write
        // through any of them would show here.
        EXPECT_EQ(dir.read("REAL.HEX"), hex);
    }
}

// The stem is cut after 8 characters, and these names show that it counts characters and not
// bytes. In the first the dash is the eighth character, so the omega after it is dropped although
// the umlaut already took two bytes in UTF-8. The second has 5 characters but 9 bytes and has to
// stay whole.
TEST(Run, NamesBeyondAsciiConvertAndShowAsTheyAre) {
    TempDir dir;
    const std::string hex = record(0, 0, {0x42}) + END;
    dir.write("pr\u00fcfung-\u03a9.hex", hex);
    dir.write("a\u03a9\u03a9\u03a9\u03a9.hex", hex);
    RunOutput got = test::run_in(dir, {"pr\u00fcfung-\u03a9.hex", "0", "0", "1"});
    EXPECT_EQ(got.status, 0) << got.err;
    // The name must reach the output unchanged in the program's own text, not only on the disk.
    EXPECT_NE(got.out.find("\npr\u00fcfung-.bin VERIFIED"), std::string::npos) << got.out;
    EXPECT_EQ(dir.read("pr\u00fcfung-.bin"), image(1024, {{0, "\x42"}}));
    got = test::run_in(dir, {"a\u03a9\u03a9\u03a9\u03a9.hex", "0", "A", "A"});
    EXPECT_EQ(got.status, 0) << got.err;
    // With automatic start and size the image is the single byte the file places.
    EXPECT_EQ(dir.read("a\u03a9\u03a9\u03a9\u03a9.bin"), "\x42");
}

TEST(Run, PathLongerThanOldLimitsWorksOrFailsCleanly) {
    // Past 260 characters, the old limit of Windows paths: the run either
    // works or says that it cannot open the file, and never crashes.
    TempDir dir;
    std::string path;
    // Six directories of 60 letters and a slash make 366 characters. Each name by itself is well
    // within usual limits, so only the length of the whole path is put to the test.
    for (int depth = 0; depth < 6; ++depth) path += std::string(60, static_cast<char>('a' + depth)) + "/";
    std::error_code too_long;
    // The system may refuse to make such a path. The error is kept and not thrown, and the run is
    // then given a path that does not exist.
    std::filesystem::create_directories(test::path_of(dir.file(path)), too_long);
    if (!too_long) dir.write(path + "PROG.HEX", record(0, 0, {1}) + END);
    const RunOutput got = test::run_in(dir, {path + "PROG.HEX", "0", "0", "1"});
    // Either result is accepted, but each has to be whole: status 0 requires the right image
    // beside the input.
    if (got.status == 0) {
        EXPECT_EQ(dir.read(path + "PROG.bin"), image(1024, {{0, "\x01"}}));
    } else {
        EXPECT_EQ(got.status, 1);
        // rfind with position 0 can only match at the very start, so this says that the text
        // begins with CAN'T OPEN. The rest differs with the system's reason.
        EXPECT_EQ(got.err.rfind("CAN'T OPEN", 0), 0u) << got.err;
    }
}

TEST(Run, OutputGoesBesideTheInput) {
    TempDir dir;
    // Asserted, because without the directory the input could not be written and the checks below
    // would mean nothing.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("build")));
    dir.write("build/firmware.hex", record(0, 0, {0x42}) + END);
    const RunOutput got = test::run_in(dir, {"build/firmware.hex", "0", "0", "1"});
    EXPECT_EQ(got.status, 0);
    // The directory of the input is kept in the name that is shown as well as in the place of the
    // file. "firmware" has exactly 8 characters and so is not shortened.
    EXPECT_NE(got.out.find("\nbuild/firmware.bin VERIFIED"), std::string::npos);
    EXPECT_EQ(dir.read("build/firmware.bin"), image(1024, {{0, "\x42"}}));
}

}  // namespace
}  // namespace zumarok

namespace zumarok {
namespace {

// The map's lines for each file follow the swap and the banks of the run.
TEST(Run, TheMapOfEachFileFollowsTheLayout) {
    // Holds only what differs between the runs; the input is the same three bytes in both.
    struct Case {
        std::vector<std::string> args;
        // The map's closing lines: the offsets of the whole image before the swap, then one line
        // for each file with offsets counted within that file.
        std::string lines;
    };
    // In the second case the 2K image makes two banks of 1K. Bytes 0 to 2 lie in bank 0, and bank
    // 1, without data, must still have its line.
    const Case cases[] = {
        // Bytes 1 2 3 swapped in pairs are 2 1 . 3: the even lane holds one
        // placed byte, the odd one two.
        {{"--map", "--lanes=2", "--swap=2", "PROG.HEX", "0", "0", "1"},
         "\nDATA AT 0-2\nPROG.0.bin: DATA AT 0\nPROG.1.bin: DATA AT 0-1"},
        {{"--map", "--banks=2", "PROG.HEX", "0", "0", "2"},
         "\nDATA AT 0-2\nPROG.b0.bin: DATA AT 0-2\nPROG.b1.bin: DATA AT NO OFFSET"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("PROG.HEX", record(0, 0, {1, 2, 3}) + END);
        const RunOutput got = test::run_in(dir, c.args);
        EXPECT_EQ(got.status, 0) << got.err;
        // The added newline fixes where the last range ends; without it "0-1" would also be found
        // at the head of a longer range such as "0-15". The lines are searched for as one block,
        // so nothing may come between them.
        EXPECT_NE(got.out.find(c.lines + "\n"), std::string::npos) << got.out;
    }
}

}  // namespace
}  // namespace zumarok

namespace zumarok {
namespace {

// Faults at the edges of what the walk reads: a start record cut in its
// data, and a wrong checksum whose pair is FF, the largest a pair can be.
TEST(Run, FaultsAtTheEdgesOfARecord) {
    // Unlike RunCase it keeps only the end of standard output, so the banner and the report need
    // not be spelled out for two short cases.
    struct Case {
        std::vector<std::string> args;
        std::string hex;
        // Compared with the last characters of the stream, which also shows that nothing is
        // printed after them, not even a newline.
        std::string out_end;
        std::string err;
        int status;
    };
    // The first record promises 4 bytes and the file ends after 2, at 13 characters, so the fault
    // is told at column 14. In the second, 01 + 41 is 42, and 100 - 42 is BE; the FF found there
    // must be told as a value like any other, with the image still written and its sum 41.
    const Case cases[] = {
        {{"--i32hex", "PROG.HEX", "0", "0", "1"}, ":040000050000", FIN + "\nSOURCE FILE ERROR 'DATA'",
         "\nPROG.HEX:1:14: FILE ENDS IN THE RECORD'S DATA\nNO FILE WAS WRITTEN\n", 1},
        {{"PROG.HEX", "0", "0", "1"}, ":0100000041FF\n" + END, "DATA=41, FILE=41",
         "\nPROG.HEX:1:12: RECORD CHECKSUM IS FF, ITS BYTES NEED BE\n", 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("PROG.HEX", c.hex);
        const RunOutput got = test::run_in(dir, c.args);
        EXPECT_EQ(got.status, c.status);
        // Written out with its last newline and compared without test::ended, so these two cases
        // also fix how the stream ends.
        EXPECT_EQ(got.err, c.err);
        // Guards the next line: with less output than expected the unsigned difference would wrap
        // to a huge position, and substr would throw instead of failing with both sizes shown.
        ASSERT_GE(got.out.size(), c.out_end.size());
        EXPECT_EQ(got.out.substr(got.out.size() - c.out_end.size()), c.out_end);
    }
}

}  // namespace
}  // namespace zumarok
