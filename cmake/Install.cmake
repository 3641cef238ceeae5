# cmake --install: the plug-in, the stand-in host (library and headers), the tools, and the CMake
# package foldfir, with which an outside project finds them:
#
#   find_package(foldfir 0.2 REQUIRED)
#   target_link_libraries(app PRIVATE foldfir::standin)   # C++20 and the headers come with it
#   # $<TARGET_FILE:foldfir::plugin> is the installed plug-in, for the app to load
include(CMakePackageConfigHelpers)

set(FOLDFIR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/foldfir)

install(TARGETS foldfir_standin foldfir_host_interface EXPORT foldfirTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES standin/standinHost.h host/arrayLibrary.h host/entryPoint.h
              host/hostApi.h host/ovArray.h
        DESTINATION ${FOLDFIR_INSTALL_INCLUDEDIR})
install(TARGETS foldfir_plugin EXPORT foldfirTargets LIBRARY DESTINATION ${FOLDFIR_INSTALL_PLUGINDIR})

# The installed stand-in host's defaultPluginPath() finds the installed plug-in relative to its own
# file, wherever the prefix is put later: a DLL is installed as a runtime file (bin), a shared
# library as a library (lib).
if(WIN32)
  set(standinFolder ${CMAKE_INSTALL_BINDIR})
else()
  set(standinFolder ${CMAKE_INSTALL_LIBDIR})
endif()
cmake_path(ABSOLUTE_PATH standinFolder BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX})
cmake_path(ABSOLUTE_PATH FOLDFIR_INSTALL_PLUGINDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
           OUTPUT_VARIABLE pluginFolder)
target_compile_definitions(foldfir_standin PRIVATE
  FOLDFIR_INSTALLED_PLUGIN_PATH="$<PATH:RELATIVE_PATH,${pluginFolder}/$<TARGET_FILE_NAME:foldfir_plugin>,${standinFolder}>")

if(FOLDFIR_BUILD_TOOLS)
  # Installed programs find the stand-in host in the installed library folder (on Windows it lies
  # beside them, in the programs' folder).
  file(RELATIVE_PATH toolsToLibraries ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(foldfir_demo foldfir_digest PROPERTIES
                        INSTALL_RPATH "$ORIGIN/${toolsToLibraries}")
  install(TARGETS foldfir_demo foldfir_digest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT foldfirTargets NAMESPACE foldfir:: DESTINATION ${FOLDFIR_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/foldfirConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/foldfirConfig.cmake
                              INSTALL_DESTINATION ${FOLDFIR_INSTALL_CMAKEDIR})
# Before 1.0 a minor version may change the interface: only the same minor version is compatible.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/foldfirConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/foldfirConfig.cmake
              ${PROJECT_BINARY_DIR}/package/foldfirConfigVersion.cmake
        DESTINATION ${FOLDFIR_INSTALL_CMAKEDIR})
install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
