find_package(benchmark REQUIRED)
file(GLOB _kavo_bench_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
# bench/app_*: the real program under Xvfb, a program of its own.
list(FILTER _kavo_bench_srcs EXCLUDE REGEX "/bench/app_[^/]*\\.cpp$")
# The benchmarks' own code keeps the build type's optimisation and drops its debug information:
# the same machine code, compiled faster (most of all the Beast client and server).
set(_kavo_bench_cxx_options $<$<CONFIG:RelWithDebInfo>:-g0>)
include(cmake/test_support.cmake)  # support/ helpers: Xvfb, child processes, temp folders
if(_kavo_bench_srcs)
  add_executable(kavo_bench ${_kavo_bench_srcs})
  target_compile_options(kavo_bench PRIVATE ${_kavo_bench_cxx_options})
  target_link_libraries(kavo_bench PRIVATE kavo_test_support kavo_fake kavo_feature_games kavo_posix kavo_feature_audio kavo_feature_hotkeys kavo_feature_windows kavo_feature_ws_client kavo_feature_voice_pipeline kavo_feature_settings kavo_x11 PkgConfig::XLIBS kavo_runtime kavo_util benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(kavo_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)  # support/ helpers
endif()

file(GLOB _kavo_app_bench_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/app_*.cpp)
if(_kavo_app_bench_srcs)
  find_package(GTest REQUIRED)  # support/signed_in.hpp
  pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
  set(_paths ${CMAKE_BINARY_DIR}/generated/kavo_app_bench_paths.cpp)
  file(GENERATE OUTPUT ${_paths} CONTENT
"// Generated; do not edit.
namespace kavo::test::build_paths {
extern const char* const kSourceDir = \"${CMAKE_SOURCE_DIR}\";
extern const char* const kBinaryDir = \"${CMAKE_BINARY_DIR}\";
extern const char* const kAppBinary = \"$<TARGET_FILE:kavomate>\";
}  // namespace kavo::test::build_paths
")
  add_executable(kavo_app_bench ${_kavo_app_bench_srcs} ${_paths})
  add_dependencies(kavo_app_bench kavomate kavo_build_settings)
  target_include_directories(kavo_app_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(kavo_app_bench PRIVATE ${_kavo_bench_cxx_options} -include ${CMAKE_SOURCE_DIR}/tests/support/build_paths.hpp)
  target_link_libraries(kavo_app_bench PRIVATE kavo_test_support kavo_util PkgConfig::XLIBS PkgConfig::PULSE_SIMPLE GTest::gtest
    benchmark::benchmark benchmark::benchmark_main)
endif()
