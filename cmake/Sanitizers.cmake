# Sanitizers for every target of the project, compiled in and linked: FOLDFIR_SANITIZERS is what
# -fsanitize= gets, e.g. "address,undefined". Any error a sanitizer finds ends the program. The
# plug-in and the stand-in host are shared objects built the same way; the sanitizer symbols they
# use resolve, when they are loaded, to the runtime the program was linked with.
set(FOLDFIR_SANITIZERS "" CACHE STRING "Sanitizers to build and link every target with (-fsanitize=)")
if(FOLDFIR_SANITIZERS)
  target_compile_options(foldfir_build_flags INTERFACE -fsanitize=${FOLDFIR_SANITIZERS}
                         -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(foldfir_build_flags INTERFACE -fsanitize=${FOLDFIR_SANITIZERS})
endif()

# FOLDFIR_LANE_PART_OPTIONS: for the parts of a lane unit compiled in parts (the AVX-512 lanes,
# kernels/laneKernelsAvx512.h), whose sixteen-lane passes are the largest functions the project
# has. Under AddressSanitizer they check each access by a call into its runtime instead of an
# inline test of the shadow memory and a branch to its report: the same accesses are checked, and
# GCC compiles a part in half the time (the largest, 3.5 minutes with the inline tests, 1.7 with
# the calls). The calls run those parts about half as fast under the sanitizer, as the tests of
# the emulated lanes show; the other lane units, whose inline tests cost far less to compile, keep
# them, and the tests that run them keep their speed.
set(FOLDFIR_LANE_PART_OPTIONS "")
if(FOLDFIR_SANITIZERS MATCHES "(^|,)address(,|$)")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(FOLDFIR_LANE_PART_OPTIONS --param=asan-instrumentation-with-call-threshold=0)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(FOLDFIR_LANE_PART_OPTIONS -mllvm -asan-instrumentation-with-call-threshold=0)
  endif()
endif()
