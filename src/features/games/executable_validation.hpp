// Whether a picked file may stand for a game's executable. The checks work on the
// path text with both separators (Windows paths as the hub sends them) and on the
// facts a file system reports, injected so tests can drive Windows and Linux cases.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::games {

// Why a path was refused; shown by text(). The hub recognises these texts.
struct ExecutableValidationError {
  enum class Kind {
    NotFound,           // "executable_not_found"
    NotAFile,           // "not_a_file"
    NotAnExe,           // "not_an_exe"
    InSystemDirectory,  // "in_system_directory"
    Denylisted,         // "denylisted:{lowered file name}"
    EmptyPath,          // "empty_path"
  };
  Kind kind = Kind::EmptyPath;
  std::string name;  // Denylisted only: the lowered file name
  std::string text() const;
  bool operator==(const ExecutableValidationError&) const = default;
};

// What the file system reports on one path, links followed.
struct FileFacts {
  bool regular_file = false;
  bool execute_bit = false;  // any of the owner, group or other execute bits
};

// A folder's device, inode and modification time: adding, removing or renaming an entry
// changes the time, so a listing holds while the stamp is the same.
struct FolderStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FolderStamp&) const = default;
};

// The outside world the validation looks at.
class FileSystemFacts {
public:
  virtual ~FileSystemFacts() = default;
  // nullopt when the file system cannot report on the path (missing, no access, malformed).
  virtual std::optional<FileFacts> stat(const std::string& path) const = 0;
  // The path with every link, "." and ".." resolved (realpath); nullopt when it cannot be.
  // Without links to follow, the path as it is.
  virtual std::optional<std::string> real_path(const std::string& path) const { return path; }
  // An environment variable; nullopt when unset.
  virtual std::optional<std::string> env(const char* name) const = 0;
  // The names of a folder's entries, in listing order; empty when it cannot be listed.
  virtual std::vector<std::string> list_folder(const std::string& /*path*/) const { return {}; }
  // The folder's stamp; nullopt when unknown, or when it changed so lately that another
  // change within the clock's step could leave it as it is.
  virtual std::optional<FolderStamp> folder_stamp(const std::string& /*path*/) const { return std::nullopt; }
};

// std::filesystem and the process environment.
const FileSystemFacts& real_file_system_facts();

// The 67 lower-case Windows executable names that are never a game.
std::span<const std::string_view> process_deny_list();
// The Linux programs that are never a game (shells, interpreters, launchers, ...).
std::span<const std::string_view> linux_process_deny_list();
// Whether a lowered file name is on either list, ".exe" left out on both sides
// ("node" and "bash.exe" are refused), or is a versioned interpreter ("python3.11").
bool is_denylisted(std::string_view lowered_file_name);

// ASCII letters lowered, every "/" replaced by a backslash; nothing else changes.
std::string normalize_windows_path(std::string_view path);
// "SystemRoot" then "WINDIR", each normalised when set, not empty and valid UTF-8;
// "c:\windows" when neither gives one.
std::vector<std::string> system_directories(const FileSystemFacts& facts);
// Linux system folders; a path inside one (whole components) is refused too.
std::span<const std::string_view> linux_system_directories();

// Trims Unicode white space at both ends; ill-formed bytes are not white space.
std::string_view trim_unicode(std::string_view text);

// Checks in order: empty, existence, regular file, executable (".exe" in any case,
// or an execute bit for Linux programs), deny list, system folders. The path is resolved
// first: the file checks, the deny list and the system folders (a Wine prefix's
// drive_c/windows among them) apply to the file it names, and the answer is that file's
// path (the trimmed path as written where nothing resolves).
std::expected<std::filesystem::path, ExecutableValidationError> validate_game_executable(
    std::string_view path, const FileSystemFacts& facts = real_file_system_facts());

}  // namespace kavo::games
