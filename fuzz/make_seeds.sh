#!/usr/bin/env bash
# Builds the fuzz seed corpus in DIR from the test fixtures, the example and
# the real-world hex files beside the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: make_seeds.sh DIR}
mkdir -p "$out"
n=0
for f in "$here"/examples/*.HEX "$here"/tests/cli/golden/*/*/*.HEX "$here"/../shared/corpus/*.hex \
         "$here"/../shared/corpus/*.HEX "$here"/../shared/corpus/*.ihx "$here"/fuzz/regressions/*; do
    [ -f "$f" ] || continue
    # Each file with a few argument forms: automatic, explicit, offset.
    for args in '\0000\nA\nA\n' '\0000\n0\n1\n' '\001100\n0A000\n64\n' '\0030\na\n513\n'; do
        n=$((n + 1))
        { printf "$args"; head -c 16384 "$f"; } > "$out/seed-$n"
    done
done
echo "$n seeds in $out"
