// Installing an update: only the files the package brings are written, each first
// beside its place and flushed; then every file it replaces gets a second name, each
// new file is renamed over its place, and the old ones are removed once all are in.
// Files and folders of the install folder that the package does not name are left
// alone. Any failure removes what the install wrote and puts the old files back.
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

// Writes the files of `entries` into `install_dir`, replacing those of the same path. When `program` is not empty the
// package must hold it as an executable file at its top, so an update cannot leave
// an install without its program.
std::expected<void, std::string> install_package(const std::vector<ArchiveEntry>& entries,
                                                 const std::filesystem::path& install_dir, std::string_view program);

}  // namespace kavo::updater
