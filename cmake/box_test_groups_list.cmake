# SPDX-License-Identifier: MIT
# Run by ctest (see box_test_groups.cmake): lists the tests of `exe` and
# writes `file`, one test per suite; the suites named in ALONE_SUITES get one
# test per test, as `Suite.Test`.
function(box_write_test_groups exe file workdir properties alone_suites)
  execute_process(
    COMMAND "${exe}" --gtest_list_tests
    WORKING_DIRECTORY "${workdir}"
    TIMEOUT 30
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${exe} --gtest_list_tests failed (${result}):\n${listing}")
  endif()

  set(props)
  foreach(p IN LISTS properties)
    string(APPEND props " [==[${p}]==]")
  endforeach()
  set(script)
  string(REPLACE "\n" ";" lines "${listing}")
  set(alone -1)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
      # "Suite." (or "Prefix/Suite.  # TypeParam = ...")
      set(suite "${CMAKE_MATCH_1}")
      # (list(FIND): ctest reads this file without the policies of 3.3+)
      list(FIND alone_suites "${suite}" alone)
      if(alone EQUAL -1)
        string(APPEND script
          "add_test([==[${suite}]==] [==[${exe}]==] [==[--gtest_filter=${suite}.*]==])\n"
          "set_tests_properties([==[${suite}]==] PROPERTIES\n"
          "  WORKING_DIRECTORY [==[${workdir}]==]${props})\n")
      endif()
    elseif(NOT alone EQUAL -1 AND line MATCHES "^  ([^ ]+)")
      set(name "${suite}.${CMAKE_MATCH_1}")
      string(APPEND script
        "add_test([==[${name}]==] [==[${exe}]==] [==[--gtest_filter=${name}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES\n"
        "  WORKING_DIRECTORY [==[${workdir}]==]\n"
        "  SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]${props})\n")
    endif()
  endforeach()
  file(WRITE "${file}" "${script}")
endfunction()
