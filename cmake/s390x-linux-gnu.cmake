# Cross-compiles for big-endian 64-bit IBM Z, built and tested only
# with Debian's g++-s390x-linux-gnu; ctest runs the
# cross-built tests under qemu-s390x:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZUMAROK_TRIPLE s390x-linux-gnu)
set(ZUMAROK_QEMU qemu-s390x)
set(ZUMAROK_DEB_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
