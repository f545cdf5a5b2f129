// The update package: a POSIX tar (ustar) archive of the install folder's files. Only
// regular files and folders are taken; their paths are relative, with no "." or ".."
// component, so nothing lands outside the folder it is unpacked into.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::updater {

struct ArchiveEntry {
  std::string path;  // relative, "/"-separated, no trailing "/"
  bool folder = false;
  bool executable = false;  // the owner's execute bit
  std::string_view data;    // the file's bytes, a view into the archive
};

// The entries in archive order; errors begin with "update package: ".
std::expected<std::vector<ArchiveEntry>, std::string> read_package(std::string_view archive);

}  // namespace kavo::updater
