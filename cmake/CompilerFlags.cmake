# The flags of every target the project builds, as interface targets that each target links, so
# that code built from other sources (GoogleTest on Windows) keeps its own.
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
# -ffp-contract=off.
add_library(foldfir_filter_arithmetic INTERFACE)
target_link_libraries(foldfir_filter_arithmetic INTERFACE foldfir_build_flags)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|x64)$")
  target_compile_options(foldfir_filter_arithmetic INTERFACE -mno-fma -mno-fma4)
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
