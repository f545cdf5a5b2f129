// Where this build's sources, build folder and program are. The values live in one small file
// the build generates for each test program, so no other test object depends on the build
// folder and objects are shared between build folders. Included into every test source.
#pragma once

namespace kavo::test::build_paths {
extern const char* const kSourceDir;
extern const char* const kBinaryDir;
extern const char* const kAppBinary;
}  // namespace kavo::test::build_paths

#define KAVO_SOURCE_DIR (::kavo::test::build_paths::kSourceDir)
#define KAVO_BINARY_DIR (::kavo::test::build_paths::kBinaryDir)
#define KAVO_APP_BINARY (::kavo::test::build_paths::kAppBinary)
