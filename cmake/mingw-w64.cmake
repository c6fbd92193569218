# The Windows build, cross-compiled with Debian's mingw-w64 g++ (its posix
# thread model, which std::thread needs) and run under wine:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DQUORREL_DEPS=$(bash scripts/deps.sh)
#
# QUORREL_DEPS is the folder scripts/deps.sh prints: its windows/ holds ICU and
# OpenSSL built for mingw-w64. ctest runs the tests through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(QUORREL_DEPS "" CACHE PATH "The folder that scripts/deps.sh prints")
# Only the cross-compiler's own folders and ours are searched for libraries and
# headers: the build machine's would be Linux's.
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${QUORREL_DEPS}/windows)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file per program, needing only Windows' own DLLs: the C++ runtime,
# winpthreads and libgcc are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(QUORREL_WINE NAMES wine wine64)
if(QUORREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORREL_WINE})
endif()
