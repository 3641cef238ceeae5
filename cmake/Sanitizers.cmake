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

# AddressSanitizer checks every access of the lane units by a call into its runtime rather than by
# an inline test of the shadow memory and a branch to a report: the same accesses are checked, but
# the inline tests, thousands in each unrolled pass, multiply the blocks the compiler works through
# and took half or more of those units' compile time.
if(FOLDFIR_SANITIZERS MATCHES "(^|,)address(,|$)")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(foldfir_lane_flags INTERFACE
                           --param=asan-instrumentation-with-call-threshold=0)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(foldfir_lane_flags INTERFACE
                           "SHELL:-mllvm -asan-instrumentation-with-call-threshold=0")
  endif()
endif()
