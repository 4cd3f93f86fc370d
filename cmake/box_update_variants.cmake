# SPDX-License-Identifier: MIT
# Builds of the box beside the build's own, for update runs: the same
# program linked with another site block (another version, another key), in
# a program folder of its own and packed into its setup.exe. And the update
# key pair of a development build, so the dev site can take updates signed
# in its own build folder. No secret key ever comes from the source tree.
# Each folder that uses it includes it (it sets folder variables).

set(BOX_UPDATE_STEP "${CMAKE_CURRENT_LIST_DIR}/box_update_step.cmake")

# The object that lets a test move a build's loopback API address to a port
# chosen at run time (BOX_TEST_API_PORT). Only test builds link it: the
# executable of box_use_test_box and those of box_add_box_variant with
# TEST_PORT. di_rar itself never does.
set(BOX_TEST_SITE_ADJUSTER "${CMAKE_SOURCE_DIR}/tests/support/site_from_env.cpp")

# box_use_test_box(<test-target>)
# Gives the test BOX_TEST_BOX, the path of a test build of di_rar for this
# build's own site (made once, in test-box/ of the build folder, the
# executable alone: tests copy it into a program folder of their own), which
# takes its API port from BOX_TEST_API_PORT when that is set.
function(box_use_test_box test)
  set(dir "${CMAKE_BINARY_DIR}/test-box")
  if(NOT TARGET box_test_di_rar)
    add_executable(box_test_di_rar "${CMAKE_SOURCE_DIR}/app/main.cpp"
                   "${BOX_TEST_SITE_ADJUSTER}")
    target_link_libraries(box_test_di_rar PRIVATE box_app)
    set_target_properties(box_test_di_rar PROPERTIES
      OUTPUT_NAME di_rar RUNTIME_OUTPUT_DIRECTORY "${dir}")
  endif()
  add_dependencies(${test} box_test_di_rar)
  target_compile_definitions(${test} PRIVATE BOX_TEST_BOX="${dir}/di_rar")
endfunction()

# box_add_box_variant(<exe-target> SETUP_TARGET <target> SITE_FILE site.json
#                     PROGRAM_DIR dir INSTALLER setup.exe SITE spid VERSION v
#                     [TEST_PORT] [DEPENDS targets...])
# di_rar for SITE_FILE in PROGRAM_DIR with the build's ui/ and flash/ beside
# it, and SETUP_TARGET making INSTALLER from that folder. The variant's site
# block is linked before box_state's own, so it is the one the program reads.
# With TEST_PORT the program is a test build: it takes its API port from
# BOX_TEST_API_PORT when that is set (see box_use_test_box).
function(box_add_box_variant target)
  cmake_parse_arguments(V "TEST_PORT"
    "SETUP_TARGET;SITE_FILE;PROGRAM_DIR;INSTALLER;SITE;VERSION" "DEPENDS"
    ${ARGN})
  set(block "${CMAKE_CURRENT_BINARY_DIR}/${target}_site_block.cpp")
  add_custom_command(
    OUTPUT "${block}"
    COMMAND box_site_tool "${V_SITE_FILE}" "${block}"
    DEPENDS "${V_SITE_FILE}" box_site_tool
    VERBATIM)
  set(sources "${CMAKE_SOURCE_DIR}/app/main.cpp" "${block}")
  if(V_TEST_PORT)
    list(APPEND sources "${BOX_TEST_SITE_ADJUSTER}")
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE box_app)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME di_rar RUNTIME_OUTPUT_DIRECTORY "${V_PROGRAM_DIR}")
  if(V_DEPENDS)
    add_dependencies(${target} ${V_DEPENDS})
  endif()
  # The pages and the Flash player of this build, beside the executable.
  add_custom_command(
    OUTPUT "${V_PROGRAM_DIR}/.files"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${BOX_PROGRAM_DIR}/ui"
            "${V_PROGRAM_DIR}/ui"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${BOX_PROGRAM_DIR}/flash"
            "${V_PROGRAM_DIR}/flash"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${BOX_PROGRAM_DIR}/icons"
            "${V_PROGRAM_DIR}/icons"
    COMMAND "${CMAKE_COMMAND}" -E touch "${V_PROGRAM_DIR}/.files"
    # The files themselves, so that a changed page is copied again.
    DEPENDS box_ui box_flash box_icons "${CMAKE_BINARY_DIR}/stamps/ui"
            "${BOX_PROGRAM_DIR}/flash/ruffle.js"
            "${BOX_PROGRAM_DIR}/icons/hicolor/256x256/apps/vemobox.png"
    VERBATIM)
  box_add_installer(${V_SETUP_TARGET}
    OUTPUT "${V_INSTALLER}"
    PROGRAM_DIR "${V_PROGRAM_DIR}"
    SITE ${V_SITE}
    VERSION ${V_VERSION}
    # The menu entry's name and the data folder of the site being built,
    # where the caller knows them (an update keeps the launcher as it was).
    NAME "${box_site_name}"
    CODE "${box_site_code}"
    DEPENDS ${target} "${V_PROGRAM_DIR}/.files")
endfunction()

# The dev update: a site file without "update_key" gets the public key of a
# key pair made in the build folder (dev-update-key/), and the build can make
# the next version's installer signed with it (target box_dev_update), which
# scripts/run.sh offers through the dev platform server. A site file with its
# own "update_key" is always used unchanged.
set(BOX_DEV_UPDATE_KEY AUTO CACHE STRING
    "Give a site file without update_key the public key of a key pair made in the build folder: AUTO (only sites/dev.json), ON or OFF")
set_property(CACHE BOX_DEV_UPDATE_KEY PROPERTY STRINGS AUTO ON OFF)
set(BOX_DEV_UPDATE_VERSION 1.0.1 CACHE STRING
    "Version of the dev update installer made by the target box_dev_update")
set(BOX_DEV_UPDATE_KEY_DIR "${CMAKE_BINARY_DIR}/dev-update-key")
set(BOX_DEV_UPDATE_SECRET "${BOX_DEV_UPDATE_KEY_DIR}/update.key")
set(BOX_DEV_UPDATE_PUBLIC "${BOX_DEV_UPDATE_KEY_DIR}/update_key.pub")
set(BOX_DEV_UPDATE_DIR "${CMAKE_BINARY_DIR}/dev-update")
set(BOX_DEV_UPDATE_SITE "${BOX_DEV_UPDATE_DIR}/site-${BOX_DEV_UPDATE_VERSION}.json")

# Sets <var> to whether this build gives its site file the dev key.
function(box_dev_update_enabled var)
  file(READ "${BOX_SITE}" text)
  string(JSON key ERROR_VARIABLE missing GET "${text}" update_key)
  set(enabled OFF)
  if(missing OR key STREQUAL "")
    if(BOX_DEV_UPDATE_KEY STREQUAL "AUTO")
      file(REAL_PATH "${BOX_SITE}" site)
      file(REAL_PATH "${CMAKE_SOURCE_DIR}/sites/dev.json" dev)
      if(site STREQUAL dev)
        set(enabled ON)
      endif()
    elseif(BOX_DEV_UPDATE_KEY)
      set(enabled ON)
    endif()
  endif()
  set(${var} ${enabled} PARENT_SCOPE)
endfunction()

# Sets <var> to the site file the build scrambles into its site block:
# BOX_SITE, or a copy of it in the build folder carrying the dev public key.
# Called where the site block is made.
function(box_dev_update_site var)
  # Adding an update_key to the site file changes what the build uses.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${BOX_SITE}")
  box_dev_update_enabled(enabled)
  if(NOT enabled)
    set(${var} "${BOX_SITE}" PARENT_SCOPE)
    return()
  endif()
  # Made once and kept: boxes built earlier in this folder still trust
  # installers signed later.
  add_custom_command(
    OUTPUT "${BOX_DEV_UPDATE_SECRET}" "${BOX_DEV_UPDATE_PUBLIC}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${BOX_DEV_UPDATE_KEY_DIR}"
    COMMAND box_site_tool --dev-update-key "${BOX_DEV_UPDATE_SECRET}"
            "${BOX_DEV_UPDATE_PUBLIC}"
    COMMENT "Dev update key pair in ${BOX_DEV_UPDATE_KEY_DIR}"
    VERBATIM)
  set(site "${CMAKE_BINARY_DIR}/generated/site.json")
  add_custom_command(
    OUTPUT "${site}" "${BOX_DEV_UPDATE_SITE}"
    COMMAND "${CMAKE_COMMAND}" -DSTEP=site "-DSITE=${BOX_SITE}"
            "-DPUBLIC=${BOX_DEV_UPDATE_PUBLIC}" "-DOUT=${site}"
            -P "${BOX_UPDATE_STEP}"
    COMMAND "${CMAKE_COMMAND}" -DSTEP=site "-DSITE=${BOX_SITE}"
            "-DPUBLIC=${BOX_DEV_UPDATE_PUBLIC}" "-DOUT=${BOX_DEV_UPDATE_SITE}"
            "-DVERSION=${BOX_DEV_UPDATE_VERSION}" -P "${BOX_UPDATE_STEP}"
    DEPENDS "${BOX_SITE}" "${BOX_DEV_UPDATE_PUBLIC}" "${BOX_UPDATE_STEP}"
    COMMENT "Site files with the dev update key"
    VERBATIM)
  add_custom_target(box_dev_update_key
    DEPENDS "${site}" "${BOX_DEV_UPDATE_SITE}" "${BOX_DEV_UPDATE_SECRET}")
  set(${var} "${site}" PARENT_SCOPE)
endfunction()

# The target box_dev_update: the installer of version BOX_DEV_UPDATE_VERSION
# for the site and its signature by the dev key, in BOX_DEV_UPDATE_DIR
# (setup-<version>.exe and setup-<version>.exe.sig). Without the dev key it
# makes nothing.
function(box_add_dev_update spid)
  box_dev_update_enabled(enabled)
  if(NOT enabled)
    add_custom_target(box_dev_update
      COMMENT "No dev update: the site file has its own update_key or BOX_DEV_UPDATE_KEY is off")
    return()
  endif()
  set(version "${BOX_DEV_UPDATE_VERSION}")
  set(setup "${BOX_DEV_UPDATE_DIR}/setup-${version}.exe")
  box_add_box_variant(box_dev_update_di_rar
    SETUP_TARGET box_dev_update_setup
    SITE_FILE "${BOX_DEV_UPDATE_SITE}"
    PROGRAM_DIR "${BOX_DEV_UPDATE_DIR}/program-${version}"
    INSTALLER "${setup}"
    SITE "${spid}"
    VERSION "${version}"
    DEPENDS box_dev_update_key)
  add_custom_command(
    OUTPUT "${setup}.sig"
    COMMAND "${CMAKE_COMMAND}" -DSTEP=sign "-DSIGN=$<TARGET_FILE:sign_update>"
            "-DSECRET=${BOX_DEV_UPDATE_SECRET}" "-DINSTALLER=${setup}"
            "-DVERSION=${version}" "-DOUT=${setup}.sig"
            -P "${BOX_UPDATE_STEP}"
    DEPENDS "${setup}" sign_update "${BOX_UPDATE_STEP}"
    COMMENT "Signing ${setup} with the dev update key"
    VERBATIM)
  add_custom_target(box_dev_update DEPENDS "${setup}.sig")
  add_dependencies(box_dev_update box_dev_update_setup box_dev_update_key)
endfunction()
