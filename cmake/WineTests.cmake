# A cross build for Windows runs its tests under wine (tools/wineRun.sh). Starting a wine server for
# every test program costs seconds each: the tests share one, which the test wine_server_start
# brings up before the first of them and wine_server_stop ends after the last (a ctest fixture), so
# that they also run in parallel on one server.
set(FOLDFIR_WINE_TESTS OFF)
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(FOLDFIR_WINE_TESTS ON)
endif()

# Defines the fixture's two tests.
function(foldfir_add_wine_server_fixture)
  add_test(NAME wine_server_start COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --serve)
  add_test(NAME wine_server_stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop)
  set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wineServer)
  set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wineServer)
endfunction()

# Makes every test added so far in the calling directory, but the fixture's own, use the fixture.
function(foldfir_tests_use_wine_server)
  if(NOT FOLDFIR_WINE_TESTS)
    return()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  list(REMOVE_ITEM tests wine_server_start wine_server_stop)
  if(tests)
    set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wineServer)
  endif()
endfunction()

# gtest_discover_tests(target ARGUMENT...) with the default time limit (cmake/TestLimits.cmake) on
# every test it finds, unless the properties given set one, and the wine fixture where the tests
# run under wine. PROPERTIES, when the arguments have it, comes last, so that these join the
# properties given.
function(foldfir_discover_tests target)
  set(arguments ${ARGN})
  if(NOT "PROPERTIES" IN_LIST arguments)
    list(APPEND arguments PROPERTIES)
  endif()
  list(FIND arguments PROPERTIES properties)
  list(SUBLIST arguments ${properties} -1 given)
  if(NOT "TIMEOUT" IN_LIST given)
    list(APPEND arguments TIMEOUT ${FOLDFIR_TEST_TIMEOUT})
  endif()
  if(FOLDFIR_WINE_TESTS)
    list(APPEND arguments FIXTURES_REQUIRED wineServer)
  endif()
  gtest_discover_tests(${target} ${arguments})
endfunction()
