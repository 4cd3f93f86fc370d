# SPDX-License-Identifier: MIT
# One ctest test per gtest suite of a test binary, run as
# `binary --gtest_filter=Suite.*`, so that the tests of a suite share one
# process (and one engine start). The suites are listed when ctest runs
# (like gtest_discover_tests' PRE_TEST mode), so added tests need no
# configure. `ctest -R Suite` picks a suite; a single test runs with
# `binary --gtest_filter=Suite.Test`. A failing test's name is in the
# group's output ("[  FAILED  ] Suite.Test").
#
# Suites named in ALONE keep one test (and one process) per test, as
# `Suite.Test`: tests that kill or fork, or that must not share a process.
#
# box_discover_test_groups(<target> [ALONE <suites>...]
#                          [PROPERTIES <ctest properties>...])
function(box_discover_test_groups target)
  cmake_parse_arguments(G "" "" "ALONE;PROPERTIES" ${ARGN})
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_groups")
  set(tests_file "${base}_tests.cmake")
  set(exe "$<TARGET_FILE:${target}>")
  string(CONCAT content
    "if(EXISTS \"${exe}\")\n"
    "  if(NOT EXISTS \"${tests_file}\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"${exe}\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/box_test_groups_list.cmake\")\n"
    "    box_write_test_groups([==[${exe}]==] [==[${tests_file}]==]\n"
    "      [==[${CMAKE_CURRENT_BINARY_DIR}]==] [==[${G_PROPERTIES}]==]\n"
    "      [==[${G_ALONE}]==])\n"
    "  endif()\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
               "${base}_include.cmake")
endfunction()
