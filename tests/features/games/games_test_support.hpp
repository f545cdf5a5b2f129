// File-system facts for the game tests, driven by a table (temp folders, listings:
// support/temp_dir.hpp; a settable clock: platform/fake/fake_clock.hpp).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "features/games/executable_validation.hpp"

namespace kavo::games_test {

// A real tree in a temp folder with an environment of its own.
class TreeFacts final : public games::FileSystemFacts {
public:
  TreeFacts& set_env(std::string name, std::string value) {
    env_[std::move(name)] = std::move(value);
    return *this;
  }
  std::optional<games::FileFacts> stat(const std::string& path) const override {
    return games::real_file_system_facts().stat(path);
  }
  std::optional<std::string> real_path(const std::string& path) const override {
    return games::real_file_system_facts().real_path(path);
  }
  std::vector<std::string> list_folder(const std::string& path) const override {
    return games::real_file_system_facts().list_folder(path);
  }
  std::optional<games::FolderStamp> folder_stamp(const std::string& path) const override {
    return games::real_file_system_facts().folder_stamp(path);
  }
  std::optional<std::string> env(const char* name) const override {
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
  }

private:
  std::map<std::string, std::string> env_;
};

// Paths the "file system" knows, with their facts, and an environment.
class FakeFacts final : public games::FileSystemFacts {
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
  std::optional<games::FileFacts> stat(const std::string& path) const override {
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
  std::map<std::string, games::FileFacts> files_;
  std::map<std::string, std::string> env_;
};

}  // namespace kavo::games_test
