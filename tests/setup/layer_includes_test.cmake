# SPDX-License-Identifier: MIT
# Fails on an #include "../…" in the folders of the program's layers.
set(found)
foreach(folder app commands comforts browser api update profile state base
               platform)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.cpp"
       "${SOURCE_DIR}/${folder}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" climbing REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]\\.\\.")
    if(climbing)
      list(APPEND found "${source}: ${climbing}")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "includes that climb out of their folder:\n${text}")
endif()
