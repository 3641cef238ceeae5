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
