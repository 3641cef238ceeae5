# The processor family the built code runs on, as the flags and the lane units tell them apart:
# x86_64, aarch64, or empty for any other.
set(FOLDFIR_PROCESSOR "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|x64)$")
  set(FOLDFIR_PROCESSOR x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(FOLDFIR_PROCESSOR aarch64)
endif()

# The flags of every target the project builds, as interface targets that each target links, so
# that code built from other sources (GoogleTest in the cross builds) keeps its own.
#
# foldfir_build_flags: warnings as errors, and floating point that stays bit-exact: no
# contraction into fused multiply-adds and no fast-math, in every build type; with the sanitizers
# of FOLDFIR_SANITIZERS (cmake/Sanitizers.cmake) where a build asks for them.
add_library(foldfir_build_flags INTERFACE)
target_compile_options(foldfir_build_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Werror
  -ffp-contract=off -fno-fast-math)

# foldfir_filter_arithmetic: for the units that do filter arithmetic. On x86-64 they also switch
# FMA off explicitly: with FMA instructions enabled, GCC fuses complex multiply-adds even under
# -ffp-contract=off. On AArch64 fused multiply-adds are part of the base instruction set, and
# -ffp-contract=off keeps GCC from forming them, except in its vectoriser: where the processor
# chosen has the complex-number instructions (Armv8.3-A on), it turns complex products and
# multiply-adds into fcmla under -ffp-contract=off too, and no flag removes those instructions
# alone. So these units are not auto-vectorised there, whatever processor a build names: their
# vector code is the NEON lanes' own intrinsics.
add_library(foldfir_filter_arithmetic INTERFACE)
target_link_libraries(foldfir_filter_arithmetic INTERFACE foldfir_build_flags)
if(FOLDFIR_PROCESSOR STREQUAL "x86_64")
  target_compile_options(foldfir_filter_arithmetic INTERFACE -mno-fma -mno-fma4)
elseif(FOLDFIR_PROCESSOR STREQUAL "aarch64")
  target_compile_options(foldfir_filter_arithmetic INTERFACE -fno-tree-vectorize)
endif()

# foldfir_lane_flags: for the lane units, on top of foldfir_filter_arithmetic. Their passes unroll
# into functions of thousands of instructions, and in a build with debug information GCC's tracking
# of where each variable lives (-fvar-tracking) takes a third to two thirds of such a unit's
# compile time: those units go without it. Their debug information keeps its line tables and
# inlined frames, which the sanitizers' reports are read from; only a debugger's view of their
# local variables is less precise. No instruction of their code changes. Their functions start on a
# cache line, so that the loops inside keep their place within the lines whatever else the binary
# holds: with the default 16 bytes, a single-precision pass at N = 63 ran 12% slower in a build of
# the kernel benchmark that only registered more cases, its code 32 bytes further into a line.
add_library(foldfir_lane_flags INTERFACE)
target_link_libraries(foldfir_lane_flags INTERFACE foldfir_filter_arithmetic)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(foldfir_lane_flags INTERFACE -fno-var-tracking -falign-functions=64)
endif()

# Fails the configuration when a target of this project that compiles code links neither flag
# target: its floating point would be left to the compiler's defaults.
function(foldfir_check_build_flags directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      get_target_property(links ${target} LINK_LIBRARIES)
      if(NOT links MATCHES "foldfir_(build_flags|filter_arithmetic)")
        message(FATAL_ERROR "${target} links neither foldfir_build_flags nor "
                            "foldfir_filter_arithmetic")
      endif()
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    # Only this project's own folders: GoogleTest's sources keep their own flags.
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdirectory}" NORMALIZE ours)
    if(ours)
      foldfir_check_build_flags(${subdirectory})
    endif()
  endforeach()
endfunction()
