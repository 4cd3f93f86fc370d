# SPDX-License-Identifier: MIT
# How test code is compiled. Test code carries line tables only (-g1):
# enough for a backtrace, and nothing reads more of it (the crash logs hold
# no symbols); the objects and the links of the test programs shrink.
#
# With BOX_TEST_PCH (off for now: not yet measured to the end), test sources
# share two precompiled headers for the large headers they all parse (gtest,
# gmock, the JSON library, Qt and the engine): one made with
# box_test_support for every test, one made with box_engine_test_support
# for tests that link the engine. A test target compiles with the flags of
# the support library it reuses the header from (a header built with other
# flags is refused by -Winvalid-pch, which warnings-as-errors turns into a
# build error).

set(BOX_TEST_PCH_HEADERS
  <algorithm> <chrono> <filesystem> <functional> <map> <memory> <optional>
  <string> <thread> <vector>
  <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>)
set(BOX_ENGINE_TEST_PCH_HEADERS ${BOX_TEST_PCH_HEADERS}
  <QApplication> <QPointer> <QString> <QTimer> <QUrl> <QVariant>
  <QWebEngineCookieStore> <QWebEnginePage> <QWebEngineProfile>
  <QWebEngineView> <QWidget>)

# Objects built with a precompiled header are cacheable only when the cache
# is told to trust the header's defines and times.
function(box_test_cache_pch target)
  get_target_property(launcher ${target} CXX_COMPILER_LAUNCHER)
  if(launcher MATCHES "ccache$")
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${launcher}")
  endif()
endfunction()

option(BOX_TEST_PCH "Precompiled headers for the test code" OFF)

function(box_test_debug_info target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  if(BOX_TEST_PCH)
    # GCC 12 at -O2 sees std::string's operator+ write out of bounds (a
    # false warning of its own, GCC bug 105651) in some tests once the
    # header is precompiled.
    target_compile_options(${target} PRIVATE
      $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds -Wno-stringop-overflow>)
  endif()
endfunction()

# box_test_pch_donor(<support library> <headers>...)
function(box_test_pch_donor target)
  box_test_debug_info(${target})
  if(NOT BOX_TEST_PCH)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${ARGN})
  box_test_cache_pch(${target})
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

# box_test_build(<target>): a test executable or test support library.
function(box_test_build target)
  box_test_debug_info(${target})
  if(NOT BOX_TEST_PCH)
    return()
  endif()
  box_links(${target} box_engine_test_support engine)
  if(engine AND NOT target STREQUAL "box_engine_test_support")
    target_precompile_headers(${target} REUSE_FROM box_engine_test_support)
  else()
    target_precompile_headers(${target} REUSE_FROM box_test_support)
  endif()
  box_test_cache_pch(${target})
endfunction()

# Applies box_test_build to every target under `dir` (and its folders) that
# links box_test_support, so that test folders need not name it.
function(box_test_build_all dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(t STREQUAL "box_test_support" OR t STREQUAL "box_engine_test_support"
       OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    box_links(${t} box_test_support uses_support)
    if(uses_support)
      box_test_build(${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    box_test_build_all("${sub}")
  endforeach()
endfunction()
