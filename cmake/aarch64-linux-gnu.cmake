# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu compilers; the programs it
# makes run under qemu's user-mode emulation.
#
# The compilers come with Debian's cross C and C++ runtimes under /usr/aarch64-linux-gnu, the
# root the emulator takes the dynamic loader and the shared runtimes from.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(FOLDFIR_AARCH64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${FOLDFIR_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${FOLDFIR_AARCH64_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${FOLDFIR_AARCH64_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and tools run under qemu's user-mode emulation (see tools/arm64Run.sh).
get_filename_component(FOLDFIR_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${FOLDFIR_SOURCE_ROOT}/tools/arm64Run.sh")

# This GCC 12 warns, wrongly, that std::string's operator+ on a const char* and an rvalue string
# copies between overlapping ranges, depending on what it inlines at -O3 (GoogleTest's sources
# show it); later releases fixed it.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
