# Sanitizers for every target, compiled in and linked: FOLDFIR_SANITIZERS is what -fsanitize= gets,
# e.g. "address,undefined". Any error a sanitizer finds ends the program. The plug-in and the
# stand-in host are shared objects built the same way; the sanitizer symbols they use resolve, when
# they are loaded, to the runtime the program was linked with.
set(FOLDFIR_SANITIZERS "" CACHE STRING "Sanitizers to build and link every target with (-fsanitize=)")
if(FOLDFIR_SANITIZERS)
  add_compile_options(-fsanitize=${FOLDFIR_SANITIZERS} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${FOLDFIR_SANITIZERS})
endif()
