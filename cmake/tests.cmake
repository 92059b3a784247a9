# Tests compile for speed, not for running fast: at -O1 in Release (the
# library itself stays optimised), with the test framework precompiled.
function(morvix_test_build_settings target)
  # g++ 12 reports out-of-bounds string copies at -O1 that are not there.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>
                                           -Wno-array-bounds)
  # In a unity build the batches already share one parse of the framework;
  # a precompiled header there costs more than it saves.
  if(NOT CMAKE_UNITY_BUILD)
    target_precompile_headers(${target} PRIVATE
      <gmock/gmock.h> <gtest/gtest.h> <memory> <optional> <string> <vector>)
  endif()
endfunction()

# One test binary per folder of tests/, built from every *_test.cc there.
function(morvix_test_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_test ${srcs})
  target_include_directories(${name}_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_test PRIVATE ${ARG_DEPS} morvix_testing GTest::gmock GTest::gtest_main)
  morvix_test_build_settings(${name}_test)
  gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "TMPDIR=${CMAKE_CURRENT_BINARY_DIR}")
endfunction()
