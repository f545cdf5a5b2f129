# The signed-in suites' helpers that match addresses with <regex> (a few seconds of every
# source that includes it), compiled once for the test programs and the real-app benchmark.
if(TARGET kavo_test_support)
  return()
endif()
find_package(GTest REQUIRED)
add_library(kavo_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/fake_backend.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/signed_in.cpp)
target_include_directories(kavo_test_support PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(kavo_test_support PRIVATE kavo_util GTest::gtest)
target_compile_options(kavo_test_support PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og -g0> -pthread)
if(TARGET kavo_test_pch)
  target_precompile_headers(kavo_test_support REUSE_FROM kavo_test_pch)  # holds support/build_paths.hpp
else()
  target_compile_options(kavo_test_support PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/build_paths.hpp)
endif()
add_dependencies(kavo_test_support kavo_build_settings)
