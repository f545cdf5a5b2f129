// Temp folders and whole-file access for tests: a fresh folder under the system
// temp folder, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::test {

// Names of the entries of a folder, sorted; empty when it does not exist.
std::vector<std::string> entries(const std::filesystem::path& dir);

// Writes `bytes` to `file`, replacing it; missing parent folders are created.
void write_bytes(const std::filesystem::path& file, std::string_view bytes);

// The whole content of `file`; empty when it cannot be read.
std::string read_bytes(const std::filesystem::path& file);

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to `relative` inside the folder and answers the full path.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const;

private:
  std::filesystem::path path_;
};

}  // namespace kavo::test
