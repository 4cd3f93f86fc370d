# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR=… -DDEST=… -P copy_flash.cmake
# Copies the Flash player's files (no source maps) from the npm packages the
# set-up command installed into DEST. The build never fetches anything.
set(player "${SOURCE_DIR}/node_modules/@ruffle-rs/ruffle")
if(NOT EXISTS "${player}/ruffle.js")
  message(FATAL_ERROR
    "The bundled Flash player is missing (${player}). "
    "Run scripts/setup.sh once: it installs it with the other dependencies.")
endif()
file(REMOVE_RECURSE "${DEST}")
file(MAKE_DIRECTORY "${DEST}")
file(GLOB files "${player}/*.js" "${player}/*.wasm" "${player}/LICENSE*"
     "${player}/package.json")
file(COPY ${files} DESTINATION "${DEST}")
