# The call's error identifiers as C++ constants, from their one table (errorIdentifiers.tsv):
# foldfir_error_identifiers gives the header errorIdentifiers.h, in which foldfir::errors::NAME is
# the text "foldfir:NAME" of each line of the table. Configuring again follows every change of it.
set(errorTable ${CMAKE_CURRENT_LIST_DIR}/errorIdentifiers.tsv)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${errorTable})
file(STRINGS ${errorTable} errorLines REGEX "^foldfir:")
set(errorConstants "")
foreach(line IN LISTS errorLines)
  if(NOT line MATCHES "^foldfir:([A-Za-z]+)\t.")
    message(FATAL_ERROR "${errorTable}: not an identifier, a tab and its rule: ${line}")
  endif()
  string(APPEND errorConstants
         "inline constexpr const char ${CMAKE_MATCH_1}[] = \"foldfir:${CMAKE_MATCH_1}\";\n")
endforeach()
set(errorHeader ${CMAKE_CURRENT_BINARY_DIR}/generated/errorIdentifiers.h)
file(CONFIGURE OUTPUT ${errorHeader} @ONLY CONTENT
"// Generated from gateway/errorIdentifiers.tsv by gateway/errorIdentifiers.cmake: the call's error
// identifiers, as the checks raise them.
#pragma once

namespace foldfir::errors {

@errorConstants@
}  // namespace foldfir::errors
")
add_library(foldfir_error_identifiers INTERFACE)
target_include_directories(foldfir_error_identifiers INTERFACE ${CMAKE_CURRENT_BINARY_DIR}/generated)
