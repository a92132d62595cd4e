# Cross-builds for 64-bit Arm Linux with Debian's cross compiler, and runs
# what it builds (CTest's unit tests among them) under qemu-user:
#   cmake --preset arm64
# Debian packages g++-aarch64-linux-gnu and qemu-user-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A dynamically linked program finds its loader and libraries under -L.
find_program(SPANWRIGHT_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(SPANWRIGHT_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SPANWRIGHT_QEMU} -L /usr/aarch64-linux-gnu)
endif()
