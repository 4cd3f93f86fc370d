# SPDX-License-Identifier: MIT
# Build step of the update end-to-end test: a fresh key pair for a test
# site and its site files for versions 1.0.0 and 1.0.1. The secret key stays
# in the build folder. The sites name no port: the test builds made from
# them take the port of the test's platform server from BOX_TEST_API_PORT.
#   cmake -DSIGN=sign_update -DDIR=out -P e2e_sites.cmake
file(REMOVE "${DIR}/e2e.key")
execute_process(COMMAND "${SIGN}" keygen "${DIR}/e2e.key"
                OUTPUT_VARIABLE public_key RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sign_update keygen failed")
endif()
foreach(version 1.0.0 1.0.1)
  file(WRITE "${DIR}/site-${version}.json" "{
  \"code\": \"e2e\",
  \"site\": \"更新测试站\",
  \"spid\": \"e2e\",
  \"api_base\": \"http://127.0.0.1\",
  \"site_url\": \"http://127.0.0.1/\",
  \"version\": \"${version}\",
  \"theme\": \"light\",
  \"update_key\": \"${public_key}\"
}
")
endforeach()
