# Cross-builds for 64-bit Windows with Debian's MinGW-w64, and runs what it
# builds (CTest's tests among them) under Wine:
#   cmake --preset windows -DGTest_DIR=<GoogleTest built with this file>
#   cmake --build --preset windows && ctest --preset windows
# Debian packages g++-mingw-w64-x86-64-posix and wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian installs wine64 outside the PATH.
find_program(SPANWRIGHT_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(SPANWRIGHT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SPANWRIGHT_WINE})
endif()

# Wine finds none of MinGW-w64's own DLLs (libstdc++, libgcc, winpthread),
# so every program links them statically and runs under Wine as it is: the
# test programs too, which the build runs to list their tests.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
