# quarnel_add_gtest(target [DISCOVERY_TIMEOUT s]): one CTest entry per test case natively;
# in a cross build one entry per test program, run through the emulator (Wine), since
# listing the cases at build time would need the emulator too.
include(GoogleTest)
function(quarnel_add_gtest target)
  cmake_parse_arguments(arg "" "DISCOVERY_TIMEOUT" "" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    # Nobody is there to close a message box: a fatal error is told on stderr only.
    set_tests_properties(${target} PROPERTIES TIMEOUT 900
      ENVIRONMENT "QUARNEL_TEST_NO_DIALOGS=1")
  else()
    if(NOT arg_DISCOVERY_TIMEOUT)
      set(arg_DISCOVERY_TIMEOUT 30)
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${arg_DISCOVERY_TIMEOUT})
  endif()
endfunction()
