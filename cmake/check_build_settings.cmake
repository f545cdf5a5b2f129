# Configures a scratch build folder with other build settings files and checks what each half of
# the build gets: the generated header (compiled against the expected values), the web build's
# command, and the web UI's settings (vitest with the same file). Bad files must stop the
# configure with an error naming the file and the key.
#   cmake -DSOURCE=<top> -DWORK=<scratch> -DGENERATOR=<gen> -DMAKE_PROGRAM=<ninja> -DCXX=<c++>
#         -DWEB=<ON|OFF> [-DNPM=<npm>] -P check_build_settings.cmake
cmake_minimum_required(VERSION 3.25)

foreach(v SOURCE WORK GENERATOR MAKE_PROGRAM CXX)
  if(NOT ${v})
    message(FATAL_ERROR "check_build_settings: -D${v}=... is required")
  endif()
endforeach()
unset(ENV{KAVO_BUILD_SETTINGS})
set(ENV{NO_COLOR} 1)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(build ${WORK}/build)

function(fail what)
  message(SEND_ERROR "${what}")
  set_property(GLOBAL APPEND PROPERTY kavo_failures "${what}")
endfunction()

function(configure out_rc out_text)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
      -DCMAKE_CXX_COMPILER=${CXX} -DKAVO_BUILD_TESTS=OFF -DKAVO_BUILD_BENCH=OFF -DKAVO_BUILD_WEB=${WEB} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

# The header holds these values ("kName=value" each): a translation unit that asserts
# each one must compile.
function(check_header label)
  set(tu "#include \"kavo_build_settings.hpp\"\nnamespace s = kavo::build_settings;\n")
  foreach(item IN LISTS ARGN)
    string(FIND "${item}" "=" eq)
    string(SUBSTRING "${item}" 0 ${eq} name)
    math(EXPR eq "${eq} + 1")
    string(SUBSTRING "${item}" ${eq} -1 value)
    string(APPEND tu "static_assert(s::${name} == R\"kavo(${value})kavo\", \"${name}\");\n")
  endforeach()
  file(WRITE ${WORK}/header_check.cpp "${tu}")
  execute_process(
    COMMAND ${CXX} -std=c++20 -fsyntax-only -I ${build}/generated ${WORK}/header_check.cpp
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  if(NOT rc EQUAL 0)
    fail("${label}: the generated header does not hold the file's values:\n${text}")
  endif()
endfunction()

# Values (with characters a C++ literal and a JS define must escape) that differ from every shipped one.
set(alt ${WORK}/alt-settings.json)
file(WRITE ${alt} [=[{
  "vault_password": "alt \"vault\" \\ password",
  "vault_salt": "alt-salt",
  "backend_base_url": "http://127.0.0.1:9/api",
  "web_login_url": "http://127.0.0.1:9/login",
  "auth_publishable_key": "pk_alt",
  "update_endpoint": "http://127.0.0.1:9/latest.json",
  "update_public_key": "alt-key",
  "model_download_base_url": "http://127.0.0.1:9/models",
  "catalog_image_base_url": "http://127.0.0.1:9/images",
  "auth_provider": "test",
  "test_pane_host_map": "pages.alt.example=127.0.0.1:9"
}
]=])
file(READ ${SOURCE}/build-settings.json shipped)
foreach(key vault_password vault_salt backend_base_url web_login_url auth_publishable_key
            update_endpoint update_public_key model_download_base_url catalog_image_base_url auth_provider)
  string(JSON a GET "${shipped}" ${key})
  if(a STREQUAL "alt \"vault\" \\ password" OR a MATCHES "^(alt-|pk_alt$|http://127\\.0\\.0\\.1:9/|test$)")
    fail("build-settings.json: \"${key}\" has the value the alternative file uses")
  endif()
endforeach()

# 1. The alternative file through the environment, on a fresh folder.
set(ENV{KAVO_BUILD_SETTINGS} ${alt})
configure(rc text)
unset(ENV{KAVO_BUILD_SETTINGS})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure with KAVO_BUILD_SETTINGS=${alt} failed: ${text}")
endif()
check_header("KAVO_BUILD_SETTINGS"
  "kVaultPassword=alt \"vault\" \\ password" kVaultSalt=alt-salt
  kBackendBaseUrl=http://127.0.0.1:9/api kUpdateEndpoint=http://127.0.0.1:9/latest.json
  kUpdatePublicKey=alt-key kModelDownloadBaseUrl=http://127.0.0.1:9/models kAuthProvider=test
  kTestPaneHostMap=pages.alt.example=127.0.0.1:9)

if(WEB)
  # The web build of this folder gets the same file and its own output folder.
  execute_process(COMMAND ${MAKE_PROGRAM} -C ${build} -t commands generated/web-dist.stamp
    RESULT_VARIABLE rc OUTPUT_VARIABLE commands ERROR_VARIABLE commands)
  string(FIND "${commands}" "KAVO_BUILD_SETTINGS=${alt} " at_file)
  string(FIND "${commands}" "--outDir ${build}/web-dist" at_dist)
  if(NOT rc EQUAL 0 OR at_file EQUAL -1 OR at_dist EQUAL -1)
    fail("the web build does not get ${alt} and ${build}/web-dist:\n${commands}")
  endif()
  # The page's settings with that file are the file's values.
  set(ENV{KAVO_BUILD_SETTINGS} ${alt})
  execute_process(COMMAND ${NPM} test --silent -- src/config/buildSettings.test.ts
    WORKING_DIRECTORY ${SOURCE}/web RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE text)
  unset(ENV{KAVO_BUILD_SETTINGS})
  if(NOT rc EQUAL 0)
    fail("the web UI's settings with ${alt}:\n${text}")
  endif()
endif()

# 2. Bad files, through the cache variable (relative paths are taken from the top of the tree).
set(cases
  "missing file|${WORK}/none.json|-|build settings ${WORK}/none.json: no such file"
  "relative path|no/such/settings.json|-|build settings ${SOURCE}/no/such/settings.json: no such file"
  "not JSON|${WORK}/bad.json|{\"vault_password\": |build settings ${WORK}/bad.json: not valid JSON"
  "not an object|${WORK}/bad.json|[1, 2]|build settings ${WORK}/bad.json: expected a JSON object")
string(JSON without_salt REMOVE "${shipped}" vault_salt)
string(JSON without_images REMOVE "${shipped}" catalog_image_base_url)
string(JSON number_url SET "${shipped}" backend_base_url 443)
string(JSON bad_provider SET "${shipped}" auth_provider "\"Test\"")
string(JSON hosted_routes SET "${shipped}" test_pane_host_map "\"pages.x.example=127.0.0.1:9\"")
string(JSON test_provider SET "${shipped}" auth_provider "\"test\"")
string(JSON remote_route SET "${test_provider}" test_pane_host_map "\"pages.x.example=10.0.0.1:80\"")
list(APPEND cases
  "missing key|${WORK}/bad.json|${without_salt}|build settings ${WORK}/bad.json: \"vault_salt\" is missing"
  "missing image host|${WORK}/bad.json|${without_images}|build settings ${WORK}/bad.json: \"catalog_image_base_url\" is missing"
  "number for a string|${WORK}/bad.json|${number_url}|build settings ${WORK}/bad.json: \"backend_base_url\" must be a string"
  "unknown sign-in provider|${WORK}/bad.json|${bad_provider}|build settings ${WORK}/bad.json: \"auth_provider\" must be \"hosted\" or \"test\", not \"Test\""
  "pane routes in a hosted build|${WORK}/bad.json|${hosted_routes}|build settings ${WORK}/bad.json: \"test_pane_host_map\" is for builds with \"auth_provider\" \"test\" only"
  "pane route off the loopback|${WORK}/bad.json|${remote_route}|build settings ${WORK}/bad.json: \"test_pane_host_map\" must be host=127.0.0.1:port pairs")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 name)
  list(GET c 1 file)
  list(GET c 2 content)
  list(GET c 3 expected)
  if(NOT content STREQUAL "-")
    file(WRITE ${file} "${content}")
  endif()
  string(REGEX REPLACE "[ \t\r\n]+" " " expected "${expected}")
  configure(rc text -DKAVO_BUILD_SETTINGS=${file})
  string(FIND "${text}" "${expected}" at)
  if(rc EQUAL 0 OR at EQUAL -1)
    fail("${name}: expected the configure to fail with '${expected}', got (${rc}): ${text}")
  endif()
endforeach()

# 3. An empty value goes back to build-settings.json.
configure(rc text -DKAVO_BUILD_SETTINGS=)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure with the shipped settings failed: ${text}")
endif()
set(expect "")
foreach(pair kVaultPassword=vault_password kVaultSalt=vault_salt kBackendBaseUrl=backend_base_url
             kUpdateEndpoint=update_endpoint kUpdatePublicKey=update_public_key
             kModelDownloadBaseUrl=model_download_base_url kAuthProvider=auth_provider)
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 key)
  string(JSON value GET "${shipped}" ${key})
  list(APPEND expect "${name}=${value}")
endforeach()
# The shipped app never routes pane hosts to local servers.
string(JSON shipped_routes ERROR_VARIABLE no_routes GET "${shipped}" test_pane_host_map)
if(NOT no_routes AND NOT shipped_routes STREQUAL "")
  fail("build-settings.json: \"test_pane_host_map\" must be absent or empty, not \"${shipped_routes}\"")
endif()
list(APPEND expect "kTestPaneHostMap=")
check_header("build-settings.json" ${expect})

get_property(failures GLOBAL PROPERTY kavo_failures)
if(failures)
  list(LENGTH failures n)
  message(FATAL_ERROR "${n} build settings check(s) failed")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "build settings: alternative file, bad files and the shipped file checked")
