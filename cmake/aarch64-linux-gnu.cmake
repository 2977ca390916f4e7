# Cross-compiles for 64-bit ARM (a Raspberry Pi 3, 4 or 5 with a 64-bit system)
# with Debian's g++-aarch64-linux-gnu; ctest runs the
# cross-built tests under qemu-aarch64:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZUMAROK_TRIPLE aarch64-linux-gnu)
set(ZUMAROK_QEMU qemu-aarch64)
set(ZUMAROK_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
