# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR=… -DDEST=… -P copy_flash.cmake
# Installs the pinned npm packages when they are missing, then copies the
# Flash player's files (no source maps) into DEST.
set(player "${SOURCE_DIR}/node_modules/@ruffle-rs/ruffle")
if(NOT EXISTS "${player}/ruffle.js")
  find_program(NPM npm REQUIRED)
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund
                  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${player}/ruffle.js")
    message(FATAL_ERROR "npm ci did not install the Flash player")
  endif()
endif()
file(REMOVE_RECURSE "${DEST}")
file(MAKE_DIRECTORY "${DEST}")
file(GLOB files "${player}/*.js" "${player}/*.wasm" "${player}/LICENSE*"
     "${player}/package.json")
file(COPY ${files} DESTINATION "${DEST}")
