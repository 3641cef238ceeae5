# The same sources give the same bytes wherever they are checked out and built: the source and build
# trees' paths are mapped to fixed names in everything the compiler writes (debug information,
# __FILE__), and Windows binaries carry no link time stamp. The build tree lies inside the source
# tree, so its more specific mapping comes last, which is the one GCC applies when both match.
target_compile_options(foldfir_build_flags INTERFACE -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                                                     -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
if(WIN32)
  target_link_options(foldfir_build_flags INTERFACE -Wl,--no-insert-timestamp)
endif()
