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

# How CTest runs a test binary. By default each test case is a CTest test of
# its own. With MORVIX_TEST_SHARDS set to N, each binary is instead N CTest
# tests ("<binary>_shard_<i>"), each running its share of the binary's cases
# in one process (GoogleTest's sharding), printing only what failed: under
# the sanitizers most of a short case's time goes to starting and ending its
# process. WEIGHT multiplies N for a binary that holds more of the run's time;
# such shards start first.
set(MORVIX_TEST_SHARDS 0 CACHE STRING
    "Run each test binary as this many CTest tests (0: one per test case)")

function(morvix_register_tests target)
  cmake_parse_arguments(ARG "" "WEIGHT" "" ${ARGN})
  set(env "TMPDIR=${CMAKE_CURRENT_BINARY_DIR}")
  if(NOT MORVIX_TEST_SHARDS GREATER 0)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "${env}")
    return()
  endif()
  set(weight 1)
  if(ARG_WEIGHT)
    set(weight ${ARG_WEIGHT})
  endif()
  math(EXPR shards "${MORVIX_TEST_SHARDS} * ${weight}")
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${target}_shard_${i} COMMAND ${target}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${target}_shard_${i} PROPERTIES
      COST ${weight}
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i};GTEST_BRIEF=1")
  endforeach()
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
  morvix_register_tests(${name}_test)
endfunction()
