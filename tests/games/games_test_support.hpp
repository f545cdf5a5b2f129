// Shared helpers of the game tests: folder listings, polling, a settable clock and
// file-system facts driven by a table (temp folders: support/temp_dir.hpp).
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/game_detector/executable_validation.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace kavo::games_test {

namespace fs = std::filesystem;

// Names of the entries of a folder, sorted.
inline std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Polls `done` until it holds or `limit` passes (for real child processes).
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class FakeClock final : public util::Clock {
public:
  explicit FakeClock(std::uint64_t ms) : ms_(ms) {}
  std::uint64_t unix_ms() const override { return ms_; }
  std::chrono::steady_clock::time_point monotonic() const override { return {}; }
  void set(std::uint64_t ms) { ms_ = ms; }

private:
  std::uint64_t ms_;
};

// Paths the "file system" knows, with their facts, and an environment.
class FakeFacts final : public core::game_detector::FileSystemFacts {
public:
  FakeFacts& file(std::string path, bool execute_bit = false) {
    files_[std::move(path)] = {true, execute_bit};
    return *this;
  }
  FakeFacts& folder(std::string path) {
    files_[std::move(path)] = {false, true};
    return *this;
  }
  FakeFacts& set_env(std::string name, std::string value) {
    env_[std::move(name)] = std::move(value);
    return *this;
  }
  std::optional<core::game_detector::FileFacts> stat(const std::string& path) const override {
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> env(const char* name) const override {
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
  }

private:
  std::map<std::string, core::game_detector::FileFacts> files_;
  std::map<std::string, std::string> env_;
};

}  // namespace kavo::games_test
