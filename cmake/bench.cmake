find_package(benchmark REQUIRED)
file(GLOB _kavo_bench_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
if(_kavo_bench_srcs)
  add_executable(kavo_bench ${_kavo_bench_srcs})
  target_link_libraries(kavo_bench PRIVATE kavo_fake kavo_feature_games kavo_posix kavo_feature_audio kavo_feature_hotkeys kavo_feature_windows kavo_feature_ws_client kavo_feature_voice_pipeline kavo_feature_settings kavo_x11 PkgConfig::XLIBS kavo_runtime kavo_util benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(kavo_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)  # support/ helpers
endif()
