find_package(GTest REQUIRED)
include(GoogleTest)
# One test executable per folder of tests/ that holds test sources (tests/features/settings ->
# test_features_settings). A suite links the library of the src/ folder it mirrors; the
# suites under tests/integration/ run the real shell and program under Xvfb.
set(_kavo_test_libs
  "util=kavo_util"
  "runtime=kavo_runtime"
  "platform/shell=kavo_platform"
  "platform/posix=kavo_posix"
  "platform/gtk=kavo_gtk"
  "platform/x11=kavo_x11,PkgConfig::XLIBS"
  "platform/pulse=kavo_pulse"
  "platform/portal=kavo_portal"
  "app=kavo_app"
  "tools=kavo_platform"
  "integration=kavo_app,kavo_gtk,kavo_x11,kavo_portal,kavo_pulse,kavo_assets,PkgConfig::XLIBS")
# The test programs' own code builds at -Og in optimised builds (about a third less compile time
# than -O2, still optimised) and without debug information (gtest's failure lines do not need
# it; the Beast servers compile faster); the libraries under test keep the build type's flags.
# -pthread on every test source (some get it from GTK's flags anyway; it only defines _REENTRANT)
# so that one precompiled header fits them all.
set(_kavo_test_cxx_options $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og -g0> -pthread)
# That header: the paths header included into every test source, GoogleTest, the JSON library,
# the Asio coroutine basics and the standard headers most test sources include. It roughly
# halves the compile time of a small test source.
if(KAVO_PCH)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/kavo_test_pch.cpp
    CONTENT "// The test programs' precompiled header is built beside this empty source.\n")
  add_library(kavo_test_pch OBJECT ${CMAKE_BINARY_DIR}/generated/kavo_test_pch.cpp)
  target_compile_options(kavo_test_pch PRIVATE ${_kavo_test_cxx_options})
  target_link_libraries(kavo_test_pch PRIVATE kavo_runtime GTest::gtest GTest::gmock GTest::gtest_main)
  target_precompile_headers(kavo_test_pch PRIVATE
    ${CMAKE_SOURCE_DIR}/tests/support/build_paths.hpp
    <gtest/gtest.h> <nlohmann/json.hpp> <boost/asio/awaitable.hpp> <boost/asio/any_io_executor.hpp>
    <algorithm> <chrono> <expected> <filesystem> <functional> <map> <memory> <optional> <string>
    <string_view> <thread> <vector>)
endif()

file(GLOB_RECURSE _kavo_test_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
set(_kavo_test_dirs "")
set(_kavo_test_targets "")
foreach(src ${_kavo_test_srcs})
  get_filename_component(dir ${src} DIRECTORY)
  list(APPEND _kavo_test_dirs ${dir})
endforeach()
list(REMOVE_DUPLICATES _kavo_test_dirs)

foreach(dir ${_kavo_test_dirs})
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" name ${rel})
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER _srcs EXCLUDE REGEX "/tests/features/(ws_client/(ws_test_server|test_certificates)|speech_models/loopback_http_server)\\.cpp$")
  set(libs "")
  if(rel MATCHES "^features/(.+)$")
    # kavo_app: a feature's commands through the real table and dispatcher (support/command_call.hpp)
    set(libs kavo_feature_${CMAKE_MATCH_1} kavo_app)
  else()
    foreach(entry ${_kavo_test_libs})
      string(REPLACE "=" ";" pair "${entry}")
      string(REPLACE "," ";" pair "${pair}")
      list(POP_FRONT pair key)
      if(key STREQUAL rel)
        set(libs ${pair})
      endif()
    endforeach()
  endif()
  if(NOT libs)
    message(FATAL_ERROR "tests/${rel}: no library is named for this test folder in cmake/tests.cmake")
  endif()
  # The build's paths in one generated source (support/build_paths.hpp).
  set(_paths ${CMAKE_BINARY_DIR}/generated/test_${name}_paths.cpp)
  file(GENERATE OUTPUT ${_paths} CONTENT
"// Generated; do not edit.
namespace kavo::test::build_paths {
extern const char* const kSourceDir = \"${CMAKE_SOURCE_DIR}\";
extern const char* const kBinaryDir = \"${CMAKE_BINARY_DIR}\";
extern const char* const kAppBinary = \"$<TARGET_FILE:kavomate>\";
}  // namespace kavo::test::build_paths
")
  add_executable(test_${name} ${_srcs} ${_paths})
  list(APPEND _kavo_test_targets test_${name})
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(test_${name} PRIVATE ${_kavo_test_cxx_options})
  if(KAVO_PCH)
    target_precompile_headers(test_${name} REUSE_FROM kavo_test_pch)  # holds support/build_paths.hpp
  else()
    target_compile_options(test_${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/build_paths.hpp)
  endif()
  target_link_libraries(test_${name} PRIVATE ${libs} kavo_fake GTest::gtest GTest::gmock GTest::gtest_main)
  if(rel STREQUAL "integration")
    add_dependencies(test_${name} kavomate)
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-FreshCloneXvfb.*"
      PROPERTIES LABELS integration TIMEOUT 300)
    # A fresh clone's scripts/run builds the whole program first.
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "FreshCloneXvfb.*" TEST_LIST _kavo_fresh_clone
      PROPERTIES LABELS integration TIMEOUT 2700)
  else()
    if(rel STREQUAL "platform/posix")
      add_dependencies(test_${name} kavomate)  # a second start of the real program
    endif()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endforeach()

# The loopback WebSocket server of the client's tests, also for the suites that drive a backend
# turn: compiled once (its Beast and TLS code is the heaviest of the tests) and linked by each.
add_library(kavo_test_ws_server STATIC ${CMAKE_SOURCE_DIR}/tests/features/ws_client/ws_test_server.cpp
  ${CMAKE_SOURCE_DIR}/tests/features/ws_client/test_certificates.cpp)
target_link_libraries(kavo_test_ws_server PUBLIC Boost::headers OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
target_compile_options(kavo_test_ws_server PRIVATE ${_kavo_test_cxx_options})
foreach(_t test_features_ws_client test_features_voice_pipeline test_integration)
  if(TARGET ${_t})
    target_link_libraries(${_t} PRIVATE kavo_test_ws_server)
  endif()
endforeach()

# The loopback HTTPS server of the download tests (models and updates), compiled once as well.
add_library(kavo_test_http_server STATIC ${CMAKE_SOURCE_DIR}/tests/features/speech_models/loopback_http_server.cpp)
target_include_directories(kavo_test_http_server PUBLIC ${CMAKE_SOURCE_DIR}/tests/features/speech_models)
target_link_libraries(kavo_test_http_server PUBLIC OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
target_compile_options(kavo_test_http_server PRIVATE ${_kavo_test_cxx_options})
foreach(_t test_features_speech_models test_features_updater)
  if(TARGET ${_t})
    target_link_libraries(${_t} PRIVATE kavo_test_http_server)
  endif()
endforeach()

include(cmake/test_support.cmake)
foreach(_t ${_kavo_test_targets})
  target_link_libraries(${_t} PRIVATE kavo_test_support)
endforeach()

# The updater's tests: libsodium for their keys.
if(TARGET test_features_updater)
  target_link_libraries(test_features_updater PRIVATE PkgConfig::SODIUM)
endif()

# The layer table of docs/architecture.md holds for every include of src/, and the check
# finds the six bad edges planted in tests/layers/planted.
set(_kavo_check_includes ${CMAKE_COMMAND} -DTABLE=${CMAKE_SOURCE_DIR}/docs/architecture.md
  -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake)
add_test(NAME Layers.IncludeEdges COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/src ${_kavo_check_includes})
add_test(NAME Layers.PlantedBadEdgesAreFound
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/tests/layers/planted ${_kavo_check_includes})
set_tests_properties(Layers.PlantedBadEdgesAreFound PROPERTIES
  PASS_REGULAR_EXPRESSION "6 include edges break the layer table \\(8 files checked\\)")
add_test(NAME Layers.PlantedTreeFailsTheCheck
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/tests/layers/planted ${_kavo_check_includes})
set_tests_properties(Layers.PlantedTreeFailsTheCheck PROPERTIES WILL_FAIL TRUE)

# Another build settings file reaches both halves of a scratch build folder (configure only),
# and bad files stop the configure naming the file and the key.
add_test(NAME BuildSettings.FileOfTheBuildFolder
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DWORK=${CMAKE_BINARY_DIR}/build-settings-check
    -DGENERATOR=${CMAKE_GENERATOR} -DMAKE_PROGRAM=${CMAKE_MAKE_PROGRAM} -DCXX=${CMAKE_CXX_COMPILER}
    -DWEB=${KAVO_BUILD_WEB} -DNPM=${KAVO_NPM} -P ${CMAKE_SOURCE_DIR}/cmake/check_build_settings.cmake)
set_tests_properties(BuildSettings.FileOfTheBuildFolder PROPERTIES TIMEOUT 300)
