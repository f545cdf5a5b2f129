# Build settings shared with the web UI: build-settings.json at the top of the tree, or the file
# named by KAVO_BUILD_SETTINGS (the environment variable at configure time, which then sticks in
# the cache, or -DKAVO_BUILD_SETTINGS=...; a relative path is taken from the top of the tree).
# The web build of this folder reads the same file (cmake/assets.cmake passes it on).
#   -> KAVO_SETTINGS_FILE (absolute path) and generated/kavo_build_settings.hpp
set(KAVO_BUILD_SETTINGS "" CACHE STRING "Build settings file (empty: build-settings.json at the top of the tree)")
if(NOT "$ENV{KAVO_BUILD_SETTINGS}" STREQUAL "")
  set(KAVO_BUILD_SETTINGS "$ENV{KAVO_BUILD_SETTINGS}" CACHE STRING
    "Build settings file (empty: build-settings.json at the top of the tree)" FORCE)
endif()
if(KAVO_BUILD_SETTINGS STREQUAL "")
  set(KAVO_SETTINGS_FILE ${CMAKE_SOURCE_DIR}/build-settings.json)
else()
  cmake_path(ABSOLUTE_PATH KAVO_BUILD_SETTINGS BASE_DIRECTORY ${CMAKE_SOURCE_DIR} NORMALIZE
    OUTPUT_VARIABLE KAVO_SETTINGS_FILE)
endif()

# Every key; each is a string, auth_provider one of the listed names.
set(_kavo_setting_keys
  vault_password vault_salt backend_base_url web_login_url auth_publishable_key
  update_endpoint update_public_key model_download_base_url catalog_image_base_url auth_provider)
set(_kavo_auth_providers hosted test)

function(_kavo_settings_error what)
  message(FATAL_ERROR "build settings ${KAVO_SETTINGS_FILE}: ${what}")
endfunction()

# A value as the body of a C++ string literal.
function(_kavo_cxx_escape out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

if(NOT EXISTS ${KAVO_SETTINGS_FILE} OR IS_DIRECTORY ${KAVO_SETTINGS_FILE})
  _kavo_settings_error("no such file")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KAVO_SETTINGS_FILE})
file(READ ${KAVO_SETTINGS_FILE} _kavo_settings)
string(JSON _kavo_type ERROR_VARIABLE _kavo_err TYPE "${_kavo_settings}")
if(_kavo_err)
  _kavo_settings_error("not valid JSON (${_kavo_err})")
elseif(NOT _kavo_type STREQUAL "OBJECT")
  _kavo_settings_error("expected a JSON object")
endif()
foreach(key ${_kavo_setting_keys})
  string(JSON _kavo_type ERROR_VARIABLE _kavo_err TYPE "${_kavo_settings}" ${key})
  if(_kavo_err)
    _kavo_settings_error("\"${key}\" is missing")
  elseif(NOT _kavo_type STREQUAL "STRING")
    _kavo_settings_error("\"${key}\" must be a string")
  endif()
  string(JSON _v GET "${_kavo_settings}" ${key})
  if(key STREQUAL "auth_provider" AND NOT _v IN_LIST _kavo_auth_providers)
    _kavo_settings_error("\"auth_provider\" must be \"hosted\" or \"test\", not \"${_v}\"")
  endif()
  string(TOUPPER ${key} _k)
  _kavo_cxx_escape(KAVO_${_k} "${_v}")
endforeach()
# Test builds only, and optional: "host=127.0.0.1:port" pairs joined by "," whose hosts the
# browser pane loads from local servers. A build that signs in with the hosted service has none.
set(KAVO_TEST_PANE_HOST_MAP "")
string(JSON _kavo_type ERROR_VARIABLE _kavo_err TYPE "${_kavo_settings}" test_pane_host_map)
if(NOT _kavo_err)
  if(NOT _kavo_type STREQUAL "STRING")
    _kavo_settings_error("\"test_pane_host_map\" must be a string")
  endif()
  string(JSON _v GET "${_kavo_settings}" test_pane_host_map)
  if(NOT _v STREQUAL "")
    if(NOT KAVO_AUTH_PROVIDER STREQUAL "test")
      _kavo_settings_error("\"test_pane_host_map\" is for builds with \"auth_provider\" \"test\" only")
    endif()
    set(_pair "[a-z0-9][a-z0-9.-]*=127\\.0\\.0\\.1:[0-9]+")
    if(NOT _v MATCHES "^${_pair}(,${_pair})*$")
      _kavo_settings_error("\"test_pane_host_map\" must be host=127.0.0.1:port pairs joined by \",\", not \"${_v}\"")
    endif()
    set(KAVO_TEST_PANE_HOST_MAP "${_v}")
  endif()
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.hpp.in ${CMAKE_BINARY_DIR}/generated/kavo_build_settings.hpp @ONLY)
add_custom_target(kavo_build_settings)
