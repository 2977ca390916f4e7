# What the Linux cross toolchain files share. Each sets ZUMAROK_TRIPLE (the
# Debian cross compiler's prefix), ZUMAROK_QEMU (qemu-user's program for the
# target) and ZUMAROK_DEB_ARCH (the Debian architecture of the package), then
# includes this file. ctest runs the cross-built tests under qemu-user, with
# the cross compiler's target libraries as the root for the dynamic loader.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ZUMAROK_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZUMAROK_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${ZUMAROK_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(ZUMAROK_QEMU_PROGRAM ${ZUMAROK_QEMU})
if(ZUMAROK_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZUMAROK_QEMU_PROGRAM} -L /usr/${ZUMAROK_TRIPLE})
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZUMAROK_DEB_ARCH} CACHE STRING "Debian architecture of the package")
