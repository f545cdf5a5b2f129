# Fuzz targets: one per reader of outside input, each a libFuzzer entry point in
# fuzz/<name>_fuzz.cpp with its seed corpus in fuzz/corpus/<name>/.
#   Test builds: fuzz_seeds_<name> runs the entry point over the seeds (CTest Fuzz.<name>).
#   KAVO_FUZZ_ENGINE=libfuzzer (scripts/fuzz, clang 16): fuzz_<name> is the fuzzer.
set(KAVO_FUZZ_ENGINE "" CACHE STRING "Build the fuzz targets for this engine (libfuzzer) instead of the seed runs")

if(KAVO_FUZZ_ENGINE STREQUAL "libfuzzer")
  add_custom_target(fuzz_all)
endif()

# The seed runner's main, compiled once for all seed runs.
if(NOT KAVO_FUZZ_ENGINE STREQUAL "libfuzzer" AND KAVO_BUILD_TESTS)
  add_library(kavo_fuzz_seed_main OBJECT ${CMAKE_SOURCE_DIR}/fuzz/seed_main.cpp)
endif()

# kavo_fuzz_target(<name> <libs>... [SOURCES <extra .cpp>...])
function(kavo_fuzz_target name)
  cmake_parse_arguments(T "" "" "SOURCES" ${ARGN})
  set(src ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp ${T_SOURCES})
  if(KAVO_FUZZ_ENGINE STREQUAL "libfuzzer")
    add_executable(fuzz_${name} ${src})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${T_UNPARSED_ARGUMENTS})
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR})
    add_dependencies(fuzz_all fuzz_${name})
  elseif(KAVO_BUILD_TESTS)
    add_executable(fuzz_seeds_${name} ${src} $<TARGET_OBJECTS:kavo_fuzz_seed_main>)
    target_link_libraries(fuzz_seeds_${name} PRIVATE ${T_UNPARSED_ARGUMENTS})
    # A test program: its own sources at -Og, as in cmake/tests.cmake.
    target_compile_options(fuzz_seeds_${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
    target_include_directories(fuzz_seeds_${name} PRIVATE ${CMAKE_SOURCE_DIR})
    add_test(NAME Fuzz.${name} COMMAND fuzz_seeds_${name} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
endfunction()

kavo_fuzz_target(json kavo_util)
kavo_fuzz_target(url kavo_util)
kavo_fuzz_target(base64 kavo_util)
kavo_fuzz_target(bridge_message kavo_platform)
kavo_fuzz_target(instance_message kavo_posix)
kavo_fuzz_target(proc_entry kavo_posix)
# The forwarder alone, not the whole composition root.
kavo_fuzz_target(deep_link kavo_fake SOURCES ${CMAKE_SOURCE_DIR}/src/app/deep_links.cpp)
kavo_fuzz_target(ws_frame_guard kavo_feature_ws_client)
kavo_fuzz_target(steam_files kavo_feature_games)
# Every row of the command table through the real dispatcher, over the fakes.
kavo_fuzz_target(dispatch_args kavo_app kavo_fake CURL::libcurl)
kavo_fuzz_target(wav kavo_util)
kavo_fuzz_target(update_manifest kavo_feature_updater)
kavo_fuzz_target(settings_files kavo_feature_settings)
kavo_fuzz_target(session_history kavo_feature_settings)
kavo_fuzz_target(game_store kavo_feature_games)
kavo_fuzz_target(launcher_uri kavo_feature_games)
kavo_fuzz_target(model_config kavo_feature_speech_models)
kavo_fuzz_target(minisign kavo_feature_updater)
kavo_fuzz_target(update_package kavo_feature_updater)
kavo_fuzz_target(proc_files kavo_posix)
kavo_fuzz_target(ws_message kavo_feature_ws_client)
kavo_fuzz_target(model_download kavo_feature_speech_models)
