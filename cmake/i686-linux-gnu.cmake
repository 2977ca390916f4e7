# Cross-compiles for 32-bit x86 (an old PC)
# with Debian's g++-i686-linux-gnu; ctest runs the
# cross-built tests under qemu-i386:
#   cmake -S . -B build-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZUMAROK_TRIPLE i686-linux-gnu)
set(ZUMAROK_QEMU qemu-i386)
set(ZUMAROK_DEB_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
