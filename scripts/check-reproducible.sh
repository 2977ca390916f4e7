#!/usr/bin/env bash
# Builds the current commit twice, from two clones in two different folders,
# and checks that the zumarok binary and every package (the .deb, the binary
# tarball and the source tarball, the Windows zip and the arm64 .deb) come
# out bit for bit the same. Prints the sha256 and size of each.
set -euo pipefail
top=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)

build() {
    local dir=$1
    mkdir -p "$dir"
    git clone -q "$top" "$dir/zumarok"
    cmake -S "$dir/zumarok" -B "$dir/zumarok/build" -DZUMAROK_TESTS=OFF >/dev/null
    cmake --build "$dir/zumarok/build" -j "$jobs" >/dev/null
    (cd "$dir/zumarok/build" && cpack -G "DEB;TGZ" >cpack.log 2>&1 && cpack --config CPackSourceConfig.cmake >>cpack.log 2>&1) ||
        { cat "$dir/zumarok/build/cpack.log"; exit 1; }
    # The cross-built packages, into the same folder.
    local cross
    for cross in mingw-w64-x86_64:ZIP aarch64-linux-gnu:DEB; do
        local name=${cross%%:*} generator=${cross##*:}
        cmake -S "$dir/zumarok" -B "$dir/zumarok/build-$name" -DCMAKE_TOOLCHAIN_FILE="cmake/$name.cmake" \
            -DZUMAROK_TESTS=OFF >/dev/null
        cmake --build "$dir/zumarok/build-$name" -j "$jobs" >/dev/null
        (cd "$dir/zumarok/build-$name" && cpack -G "$generator" >cpack.log 2>&1) ||
            { cat "$dir/zumarok/build-$name/cpack.log"; exit 1; }
        # Each cross build makes exactly one package; a missing one fails here.
        local ext
        ext=$(echo "$generator" | tr '[:upper:]' '[:lower:]')
        cp "$dir/zumarok/build-$name"/zumarok*."$ext" "$dir/zumarok/build/"
    done
}

build "$work/first"
build "$work/second/somewhere/else"
status=0
cd "$work/first/zumarok/build"
# Every package that both builds must have made, so that none goes
# uncompared without a word.
for pattern in zumarok 'zumarok_*_amd64.deb' 'zumarok_*_arm64.deb' 'zumarok-*-Linux.tar.gz' 'zumarok-*-win64.zip'; do
    # shellcheck disable=SC2086
    if ! ls $pattern >/dev/null 2>&1; then
        echo "MISSING   $pattern"
        status=1
    fi
done
for file in zumarok zumarok_*.deb zumarok-*-Linux.tar.gz $(ls zumarok-*.tar.gz | grep -v -- -Linux) zumarok-*-win64.zip; do
    one=$(sha256sum <"$file" | cut -d' ' -f1)
    two=$(sha256sum <"$work/second/somewhere/else/zumarok/build/$file" | cut -d' ' -f1)
    if [ "$one" = "$two" ]; then
        printf 'same      %s  %8d bytes  %s\n' "$one" "$(stat -c %s "$file")" "$file"
    else
        printf 'DIFFERENT %s / %s  %s\n' "$one" "$two" "$file"
        status=1
    fi
done
exit $status
