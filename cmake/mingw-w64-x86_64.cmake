# Cross build for 64-bit x86 Windows with Debian's mingw-w64 compilers; the programs it makes run
# under wine.
#
# The posix flavour of the compilers: the stand-in host and the tests use std::thread, std::mutex
# and thread_local, which the win32 flavour's libstdc++ lacks. Its winpthread is linked statically
# along with the C++ and GCC runtimes, so the DLLs and programs need only the system's own DLLs
# (and the stand-in host's).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FOLDFIR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FOLDFIR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FOLDFIR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FOLDFIR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FOLDFIR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Win64 keeps the stack 16-byte aligned, and GCC cannot align it further for 32- and 64-byte
# vector spills: AVX and AVX-512 code may store a spilled register with an aligned move to an
# address that is not so aligned and fault. The assembler turns every aligned vector move of the
# build into an unaligned one, which costs the same on aligned addresses and changes no result.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
# This GCC 12 warns, wrongly, that std::string's operator+ on a const char* and an rvalue string
# copies between overlapping ranges, depending on what it inlines at -O3; later releases fixed it.
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-restrict")

# No runtime DLLs of the compiler: libgcc, libstdc++ and winpthread go into every DLL and program.
set(FOLDFIR_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${FOLDFIR_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${FOLDFIR_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${FOLDFIR_STATIC_RUNTIME}")

# Tests and tools run under wine, in a wine prefix of the build's own (see tools/wineRun.sh).
get_filename_component(FOLDFIR_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${FOLDFIR_SOURCE_ROOT}/tools/wineRun.sh;--prefix;${CMAKE_BINARY_DIR}/wine")
