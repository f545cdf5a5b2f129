/*
 * Gives tests whole-file access and a scratch folder tied to the life of its TempDir. The
 * constructor makes the folder, write() puts files under it through write_bytes(), and the
 * destructor deletes the tree.
 */
#include "support/temp_dir.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace kavo::test {

std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // Given `ec`, a folder that cannot be opened yields the end iterator, so the loop does not run.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kavo-test-XXXXXX").string();
  // mkdtemp() replaces the X's in the buffer itself, so `tmpl` holds the real name only after this
  // call.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Errors land in `ec` and are dropped: an exception leaving a destructor would end the program.
  std::error_code ec;
  // A test may have taken the owner's rights away.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::filesystem::path& relative, std::string_view bytes) const {
  const auto full = path_ / relative;
  write_bytes(full, bytes);
  return full;
}

}  // namespace kavo::test
