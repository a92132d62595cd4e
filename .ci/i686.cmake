# Cross-builds for 32-bit x86 Linux with Debian's cross compiler:
#   cmake --preset i386
# Debian package g++-i686-linux-gnu. The program runs on this machine as it
# is; where qemu-user is installed, CTest runs what it builds (the room
# tests) under it, and without it, configure builds no tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A dynamically linked program finds its loader and libraries under -L.
find_program(SPANWRIGHT_QEMU NAMES qemu-i386-static qemu-i386)
if(SPANWRIGHT_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SPANWRIGHT_QEMU} -L /usr/i686-linux-gnu)
endif()
