# Every test has a time limit, so that a hang fails within minutes with the test's name instead of
# holding the whole run: FOLDFIR_TEST_TIMEOUT seconds for a test, FOLDFIR_LONG_TEST_TIMEOUT for the
# few long runs that ask for it (the soak, the digest at every thread count, the install). Programs
# of a cross build run under an emulator, several times slower, and get more.
if(CMAKE_CROSSCOMPILING)
  set(FOLDFIR_TEST_TIMEOUT 600 CACHE STRING "Seconds a test may run before ctest ends it")
  set(FOLDFIR_LONG_TEST_TIMEOUT 1800 CACHE STRING "Seconds a long test may run before ctest ends it")
else()
  set(FOLDFIR_TEST_TIMEOUT 300 CACHE STRING "Seconds a test may run before ctest ends it")
  set(FOLDFIR_LONG_TEST_TIMEOUT 900 CACHE STRING "Seconds a long test may run before ctest ends it")
endif()

# Gives every test added so far in the calling directory that has no time limit of its own the
# default one.
function(foldfir_limit_test_times)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(NOT timeout)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${FOLDFIR_TEST_TIMEOUT})
    endif()
  endforeach()
endfunction()
