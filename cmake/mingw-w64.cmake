# Cross build of lumport.exe for 64-bit Windows with Debian's MinGW-w64:
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# The -posix compilers: their C++ library has std::mutex and std::thread,
# which GoogleTest needs (the -win32 ones lack them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMPORT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMPORT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMPORT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMPORT_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LUMPORT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here run under Wine: CTest starts them through it.
find_program(LUMPORT_WINE NAMES wine wine64)
if(LUMPORT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LUMPORT_WINE})
endif()
