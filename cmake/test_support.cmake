# The test helpers of tests/support/ (temp folders, child processes, Xvfb, HTTP, WebDriver, the
# fake backend, signing in), compiled once for the test programs and the benchmarks instead of
# in every source that includes their headers.
if(TARGET kavo_test_support)
  return()
endif()
find_package(GTest REQUIRED)
set(_kavo_test_support_srcs app_session.cpp child_process.cpp fake_backend.cpp http_client.cpp signed_in.cpp
  temp_dir.cpp webdriver.cpp xvfb.cpp)
list(TRANSFORM _kavo_test_support_srcs PREPEND ${CMAKE_SOURCE_DIR}/tests/support/)
add_library(kavo_test_support STATIC ${_kavo_test_support_srcs})
target_include_directories(kavo_test_support PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(kavo_test_support PRIVATE kavo_util GTest::gtest)
target_compile_options(kavo_test_support PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og -g0> -pthread)
if(TARGET kavo_test_pch)
  target_precompile_headers(kavo_test_support REUSE_FROM kavo_test_pch)  # holds support/build_paths.hpp
else()
  target_compile_options(kavo_test_support PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/build_paths.hpp)
endif()
add_dependencies(kavo_test_support kavo_build_settings)
