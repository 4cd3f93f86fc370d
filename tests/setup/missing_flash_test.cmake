# SPDX-License-Identifier: MIT
# Runs the Flash copy step against a source folder without node_modules and
# a destination holding an older copy: the step must fail, say what is
# missing and name scripts/setup.sh, and write nothing.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/source" "${WORK}/dest")
file(WRITE "${WORK}/dest/ruffle.js" "old")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${WORK}/source -DDEST=${WORK}/dest
          -P "${COPY_FLASH}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "the copy succeeded without a Flash player")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " said "${err}")
foreach(expected "bundled Flash player is missing" "scripts/setup.sh")
  string(FIND "${said}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the message lacks \"${expected}\": ${err}")
  endif()
endforeach()
if(EXISTS "${WORK}/source/node_modules")
  message(FATAL_ERROR "the copy step installed packages")
endif()
file(READ "${WORK}/dest/ruffle.js" kept)
if(NOT kept STREQUAL "old")
  message(FATAL_ERROR "the copy step changed the destination")
endif()
