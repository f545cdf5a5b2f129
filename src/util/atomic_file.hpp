// Crash-safe file writes: temp file in the same folder, flush, rename over.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace kavo::util {

// Creates the parent folders, writes `bytes` to a temp sibling, fsyncs it and
// renames it over `path`, then fsyncs the folder. A file that is replaced keeps
// its permission bits; a new one gets `new_file_perms` less the umask (owner
// read/write only for secrets). On failure the old file is untouched and the
// temp is removed; the error is the system's text.
std::expected<void, std::string> save_atomic(const std::filesystem::path& path, std::string_view bytes,
                                             std::filesystem::perms new_file_perms = std::filesystem::perms(0666));

// Pieces of the crash-safe write for writers that must name their own temp file:
// writes all of `bytes` to `fd` (retrying short and interrupted writes; false with
// errno set on failure), and flushes a folder's entries (failures ignored, as some
// file systems refuse it).
bool write_all(int fd, std::string_view bytes);
void sync_folder(const std::filesystem::path& folder);

// Reads a whole file. Missing file: error "not_found"; other errors: the system's text.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// One process-wide mutex per canonical path, for load-modify-save sequences.
std::mutex& path_mutex(const std::filesystem::path& path);

}  // namespace kavo::util
