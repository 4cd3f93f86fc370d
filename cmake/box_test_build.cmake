# SPDX-License-Identifier: MIT
# How test code is compiled. The libraries under test keep the build's own
# flags (-O2 with line tables in RelWithDebInfo), so the tests prove the
# code that ships. The test code itself is built without optimisation
# (-O0 -g1): it runs for a moment, and it compiles about a third faster.
#
# Precompiled headers were measured too (GCC 12, the unity batches): a
# batch with a 220 MB precompiled header took as long as one without.

# box_test_flags(<target>): a test executable or test support library.
function(box_test_flags target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O0 -g1>)
endfunction()

# True in `out` when `target` links `wanted`, directly or through others.
function(box_links target wanted out)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL wanted)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS libs ilibs)
      if(l AND NOT l MATCHES "-NOTFOUND$")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Applies box_test_flags to every target under `dir` (and its folders) that
# links box_test_support, so that test folders need not name it.
function(box_test_build_all dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    box_links(${t} box_test_support uses_support)
    if(uses_support)
      box_test_flags(${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    box_test_build_all("${sub}")
  endforeach()
endfunction()
