# SPDX-License-Identifier: MIT
# Build steps of the dev update (see box_update_variants.cmake).
#   cmake -DSTEP=site -DSITE=in.json -DPUBLIC=key.pub -DOUT=out.json
#         [-DVERSION=v] -P box_update_step.cmake
#     the site file with the public key as "update_key" (and the version)
#   cmake -DSTEP=sign -DSIGN=sign_update -DSECRET=key -DINSTALLER=setup.exe
#         -DVERSION=v -DOUT=setup.exe.sig -P box_update_step.cmake
#     the installer's signature (base64) over its bytes and the version
if(STEP STREQUAL "site")
  file(READ "${SITE}" text)
  file(STRINGS "${PUBLIC}" public LIMIT_COUNT 1)
  if(NOT public MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "${PUBLIC} holds no public key")
  endif()
  string(JSON text SET "${text}" update_key "\"${public}\"")
  if(DEFINED VERSION)
    string(JSON text SET "${text}" version "\"${VERSION}\"")
  endif()
  file(WRITE "${OUT}.tmp" "${text}\n")
  file(RENAME "${OUT}.tmp" "${OUT}")
elseif(STEP STREQUAL "sign")
  execute_process(
    COMMAND "${SIGN}" sign "${SECRET}" "${INSTALLER}" "${VERSION}"
    OUTPUT_FILE "${OUT}.tmp" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE "${OUT}.tmp")
    message(FATAL_ERROR "sign_update could not sign ${INSTALLER}")
  endif()
  file(RENAME "${OUT}.tmp" "${OUT}")
else()
  message(FATAL_ERROR "unknown STEP \"${STEP}\"")
endif()
