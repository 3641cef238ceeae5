# The project's version in every binary it ships: a read-only string "foldfir <version>" that
# `strings` finds, and in the Windows DLLs and programs a version resource as well, which the file's
# properties show. Both are generated from the version in project().
#
# The copyright line comes from LICENSE, so the resource says what the license file says.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE FOLDFIR_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
set(FOLDFIR_VERSION_TEXT "foldfir ${PROJECT_VERSION}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/versionText.cpp.in
               ${PROJECT_BINARY_DIR}/version/versionText.cpp @ONLY)

# Adds the version string to target and, on Windows, its version resource, whose description is
# description. The resource is compiled by windres into an object of its own, so that the compiler
# flags of the target never reach windres.
function(foldfir_stamp_version target description)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/version/versionText.cpp)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(FOLDFIR_FILE_TYPE "0x1L")  # VFT_APP
  else()
    set(FOLDFIR_FILE_TYPE "0x2L")  # VFT_DLL
  endif()
  set(FOLDFIR_FILE_DESCRIPTION "${description}")
  set(FOLDFIR_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
  set(directory ${PROJECT_BINARY_DIR}/version)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/versionInfo.rc.in ${directory}/${target}.rc.in @ONLY)
  file(GENERATE OUTPUT ${directory}/${target}.rc INPUT ${directory}/${target}.rc.in)
  add_custom_command(
    OUTPUT ${directory}/${target}Version.o
    COMMAND ${CMAKE_RC_COMPILER} --input-format=rc --output-format=coff
            --input=${directory}/${target}.rc --output=${directory}/${target}Version.o
    DEPENDS ${directory}/${target}.rc
    COMMENT "Version resource of ${target}")
  set_source_files_properties(${directory}/${target}Version.o PROPERTIES EXTERNAL_OBJECT TRUE
                                                                         GENERATED TRUE)
  target_sources(${target} PRIVATE ${directory}/${target}Version.o)
endfunction()
