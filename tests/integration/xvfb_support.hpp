// Real peers for the shell tests: Xvfb on a free display, children in their own
// process group, a private home in a temp folder, WebKitWebDriver sessions over plain
// HTTP + JSON, and the program's web processes (the pieces live in tests/support/).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "support/app_session.hpp"
#include "support/child_process.hpp"
#include "support/http_client.hpp"
#include "support/temp_dir.hpp"
#include "support/webdriver.hpp"
#include "support/xvfb.hpp"
#include "util/json.hpp"

namespace kavo::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using util::Json;

// The program's diagnostics (its stderr_to() file), shown when the test fails.
struct LogOnFailure {
  fs::path path;
  ~LogOnFailure() {
    if (!::testing::Test::HasFailure()) return;
    std::ifstream in(path);
    std::cerr << "--- the program's diagnostics:\n" << in.rdbuf() << "---\n";
  }
};

// The program on `display` with `env`'s home, its diagnostics written to `log`.
inline Child start_program(const std::string& display, const Environment& env, const LogOnFailure& log) {
  auto argv = stderr_to(log.path.string());
  argv.push_back(KAVO_APP_BINARY);
  return Child(argv, env.vars(display));
}

}  // namespace kavo::test
