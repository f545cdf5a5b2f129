// Whole files: crash-safe writes (temp file beside the file, flush, rename
// over), whole reads with a typed error, and setting a damaged file aside.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::util {

// What a save or a read does with a symbolic link at the file's own path.
enum class Links {
  Follow,  // to its final target
  Refuse,  // never through it: a read fails (ReadError::Kind::Link), a save replaces the link itself
};

struct SaveOptions {
  // Mode of a file the save creates, less the umask.
  std::filesystem::perms new_file_perms = std::filesystem::perms(0666);
  // A fixed file name for the temp sibling (a leftover of that name is replaced),
  // for files whose writers agree on it and hold one lock; unset: a fresh name
  // "<target's name>.tmp.<pid>.<tid>.<n>" that concurrent writers cannot share.
  std::optional<std::string> temp_name;
  Links links = Links::Follow;
};

// Writes `bytes` in place of `path`. A symbolic link at `path` (a chain of them
// included) stays: the bytes go to its final target, which a dangling link
// creates; with `options.links` Refuse the new file takes the link's place instead. Creates the missing folders, removes temps of the target left by
// saves that cannot be running any more (ours, or of a process that is gone),
// writes a temp beside the target, fsyncs it, renames it over the target and
// fsyncs the folder; saves of one file within the process run one at a time. A
// replaced file keeps its permission bits; a new one gets
// `options.new_file_perms` less the umask. A file whose last read_file failed
// (not as missing) is not replaced: the answer is that read's error text, until
// a read succeeds or finds it missing, or nothing is at `path` any more. On
// failure the old file is untouched and the temp is removed; the error is the
// system's text (os_error_text). A temp name that is not a plain file name is
// refused (EINVAL).
std::expected<void, std::string> save_atomic(const std::filesystem::path& path, std::string_view bytes,
                                             const SaveOptions& options);
// The same with a fresh temp name; `new_file_perms` as above (owner read/write
// only for secrets).
std::expected<void, std::string> save_atomic(const std::filesystem::path& path, std::string_view bytes,
                                             std::filesystem::perms new_file_perms = std::filesystem::perms(0666));

// Pieces of the crash-safe write for writers of their own: writes all of `bytes`
// to `fd` (retrying short and interrupted writes; false with errno set on
// failure), and flushes a folder's entries (failures ignored, as some file
// systems refuse it).
bool write_all(int fd, std::string_view bytes);
void sync_folder(const std::filesystem::path& folder);

struct ReadError {
  enum class Kind {
    NotFound,  // the file (or a folder on its way) does not exist
    Failed,    // it exists but cannot be read: a folder, no permission, ...
    Link,      // a symbolic link is at the path and links were refused
  };
  Kind kind = Kind::Failed;
  std::string text;  // the system's text (os_error_text)
  bool operator==(const ReadError&) const = default;
};

inline constexpr std::string_view kNotARegularFile = "not a regular file";

// Reads a whole file (through links), opened without blocking: anything but a regular
// file (a named pipe, a device, a socket) fails with kNotARegularFile, a folder with the
// system's "Is a directory" text. The outcome is kept per path for save_atomic: a
// failure other than NotFound holds off saves of the file, a success or NotFound lifts
// that. With `links` Refuse a symbolic link at the path is not opened (Kind::Link).
std::expected<std::string, ReadError> read_file(const std::filesystem::path& path, Links links = Links::Follow);

// Renames `path` (a file or folder) to its name with the extension replaced by
// "bad.<unix_ms>" ("store.v1.json" -> "store.v1.bad.<ms>", "notes" ->
// "notes.bad.<ms>"), so the next save cannot destroy what it held. Answers the new
// path. On failure, a missing `path` included, nothing moves and the error is the
// system's text. An existing file of the new name is replaced, as rename does.
std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path,
                                                             std::uint64_t unix_ms);

// move_aside at the current time, for a file that was read but holds nothing usable,
// told on stderr: "[<tag>] moved damaged <path> to <new path>" (or why it could not).
void set_aside_damaged(const std::filesystem::path& path, std::string_view tag);

// One process-wide mutex per canonical path (links resolved), for
// load-modify-save sequences. It lives in the process-wide per-path table, which
// also keeps each path's last read failure and the lock save_atomic holds.
std::mutex& path_mutex(const std::filesystem::path& path);

}  // namespace kavo::util
