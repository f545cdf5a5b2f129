// Installing an update: the package is unpacked into a fresh folder beside the install
// folder, flushed, and swapped with the install folder in one rename (RENAME_EXCHANGE;
// two renames on a file system without it); the old files are removed after. Any
// failure before the swap removes the new folder and leaves the installed files as they were.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "features/updater/package_archive.hpp"

namespace kavo::updater {

// The folder of the running program (where /proc/self/exe lies), or the error text.
std::expected<std::filesystem::path, std::string> running_program_folder();

// The running program's file name ("kavomate"), or empty when unknown.
std::string running_program_name();

// Replaces the files of `install_dir` by `entries`. When `program` is not empty the
// package must hold it as an executable file at its top, so an update cannot leave
// an install without its program.
std::expected<void, std::string> install_package(const std::vector<ArchiveEntry>& entries,
                                                 const std::filesystem::path& install_dir, std::string_view program);

}  // namespace kavo::updater
