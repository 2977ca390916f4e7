#!/usr/bin/env bash
# Builds the fuzz seed corpus in DIR from the test fixtures, the examples,
# the real-world hex files beside the repository, and S-record and binary
# files made here. Each seed is the option bytes and argument texts that
# fuzz_run.cpp reads first, then the file.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: make_seeds.sh DIR}
mkdir -p "$out"
n=0

# seed COMMAND FORM...: one seed for each form (printf text for the three
# option bytes and the three arguments), then what the command prints.
seed() {
    local make=$1 args
    shift
    for args in "$@"; do
        n=$((n + 1))
        { printf "$args"; $make; } > "$out/seed-$n"
    done
}

# Intel HEX: automatic; explicit; an offset; a lower-case automatic start
# and a size in bytes.
hex_forms=('\000\000\0000\nA\nA\n' '\000\000\0000\n0\n1\n' '\001\000\000100\n0A000\n64\n' '\003\000\0000\na\n513\n')
# S-records: named by the first character; as --format=srec with an
# explicit start and size; with --map, two lanes and old files at their
# names; swapped and written to -o O.bin; in four lanes of four bytes,
# swapped by four.
srec_forms=('\000\000\0000\nA\nA\n' '\000\002\0000\n0\n64\n' '\010\006\0200\nA\nA\n' '\020\042\0000\nA\n16\n'
            '\000\026\0100\nA\nA\n')
# Binary: at base 0, automatic; at base 100 from 100 in 1K; filled, in two
# lanes of two bytes, at base 100; at base FFFFFFFF, past the address space;
# at base 7FFFFFFF to a folder that is not there; in two lanes, the first
# one's name a link to the second's, which an old file is at.
binary_forms=('\000\003\0010\nA\nA\n' '\000\003\0020\n100\n1\n' '\200\013\0420\nA\nA\n' '\000\003\0070\nA\nA\n'
              '\000\343\0050\nA\nA\n' '\000\307\0200\nA\nA\n')

for f in "$here"/examples/*.HEX "$here"/tests/cli/golden/*/*/*.HEX "$here"/../shared/corpus/*.hex \
         "$here"/../shared/corpus/*.HEX "$here"/../shared/corpus/*.ihx "$here"/fuzz/regressions/*; do
    [ -f "$f" ] || continue
    seed "head -c 16384 $f" "${hex_forms[@]}"
done
for f in "$here"/examples/*.S19 "$here"/examples/*.S28 "$here"/examples/*.S37; do
    [ -f "$f" ] || continue
    seed "head -c 16384 $f" "${srec_forms[@]}"
done
for f in "$here"/examples/*.BIN; do
    [ -f "$f" ] || continue
    seed "head -c 16384 $f" "${binary_forms[@]}"
done

# srec TYPE ADDRESS DATA [COUNT-ERROR [CHECKSUM-ERROR]]: one S-record, its
# count and checksum made right and then off by the errors given.
srec() {
    local body=$2$3 i
    local count=$((${#body} / 2 + 1 + ${4:-0}))
    local sum=$count
    for ((i = 0; i < ${#body}; i += 2)); do sum=$((sum + 16#${body:i:2})); done
    printf 'S%s%02X%s%02X\n' "$1" $((count & 255)) "$body" $(((~sum + ${5:-0}) & 255))
}
code=00010203040506070809A0B0C0D0E0F0
s19() {
    srec 0 0000 5A554D31393A
    srec 1 0000 "$code"
    srec 1 0010 4E714E714E75
    srec 1 FFF8 0102030405060708
    srec 5 0003 ""
    srec 9 0000 ""
}
s28() {
    srec 0 0000 ""
    srec 2 010000 "$code"
    srec 2 010020 "$code$code"
    srec 6 000002 ""
    srec 8 010000 ""
}
s37() {
    srec 0 0000 53333720
    srec 3 08000000 "$code"
    srec 3 08000010 DEADBEEF
    srec 5 0002 ""
    srec 7 08000000 ""
    # What follows the start record is ignored.
    srec 3 08000020 FF
    printf 'NOT A RECORD\n'
}
no_start() {
    srec 1 1000 "$code"
    srec 1 1010 "$code"
}
bad_checksum() {
    srec 1 0000 "$code"
    srec 1 0010 "$code" 0 1
    srec 9 0000 ""
}
bad_counts() {
    srec 1 0000 "$code"
    srec 1 0010 "$code"
    srec 5 0005 ""
    srec 9 0000 ""
}
long_count() { srec 1 0000 "$code" 1; }
short_count() {
    srec 1 0000 "$code" -1
    srec 9 0000 ""
}
# Lower-case digits, CR LF, blanks before records and blank lines, and data
# that later records replace.
loose() {
    { printf '\n  '; srec 1 0100 "$code"; printf '\n'; srec 1 0104 FFFF; srec 9 0100 ""; } |
        tr 'A-F' 'a-f' | sed 's/$/\r/'
}
for make in s19 s28 s37 no_start bad_checksum bad_counts long_count short_count loose; do
    seed $make "${srec_forms[@]}"
done

# A small binary of every byte value, and one that reads like text.
every_byte() { printf "$(printf '\\%03o' $(seq 0 255))"; }
text_like() { printf 'S1\r\n\032:00000001FF\n'; }
seed every_byte "${binary_forms[@]}"
seed text_like "${binary_forms[@]}"
echo "$n seeds in $out"
