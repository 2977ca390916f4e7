# Cross-compiles for 32-bit ARM with hardware floating point (a Raspberry Pi with a 32-bit system)
# with Debian's g++-arm-linux-gnueabihf; ctest runs the
# cross-built tests under qemu-arm:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZUMAROK_TRIPLE arm-linux-gnueabihf)
set(ZUMAROK_QEMU qemu-arm)
set(ZUMAROK_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
