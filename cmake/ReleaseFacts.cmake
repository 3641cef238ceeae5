# What tools/package.sh needs to know of a build, in a file it sources: the version, the plug-in it
# packs, the objdump that reads it, and the command that runs this build's foldfir-digest (under the
# build's emulator in a cross build), to check an unpacked plug-in against the build's own.
if(FOLDFIR_BUILD_TOOLS)
  set(digestCommand "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR ITEMS "$<TARGET_FILE:foldfir_digest>")
    string(APPEND digestCommand " '${word}'")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/releaseFacts.sh CONTENT
"version='${PROJECT_VERSION}'
plugin='$<TARGET_FILE:foldfir_plugin>'
objdump='${CMAKE_OBJDUMP}'
digest=(${digestCommand})
")
endif()
