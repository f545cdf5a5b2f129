#include "features/games/executable_validation.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <unordered_set>

#include "features/games/platform_values.hpp"
#include "util/text.hpp"

namespace kavo::games {

namespace fs = std::filesystem;

namespace {

class RealFacts final : public FileSystemFacts {
public:
  std::optional<FileFacts> stat(const std::string& path) const override {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;  // not a path the system can name
    struct ::stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileFacts{S_ISREG(st.st_mode), (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0};
  }
  std::optional<std::string> real_path(const std::string& path) const override {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
  }
  std::optional<std::string> env(const char* name) const override {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  }
  std::optional<FolderStamp> folder_stamp(const std::string& path) const override {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    struct ::stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    const std::int64_t modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    const auto now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    constexpr std::int64_t kSettledNs = 3'000'000'000;
    if (modified + kSettledNs >= now) return std::nullopt;
    return FolderStamp{st.st_dev, st.st_ino, modified};
  }
  std::vector<std::string> list_folder(const std::string& path) const override {
    std::vector<std::string> out;
    DIR* dir = path.find('\0') == std::string::npos ? ::opendir(path.c_str()) : nullptr;
    if (dir == nullptr) return out;
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name(e->d_name);
      if (name != "." && name != "..") out.emplace_back(name);
    }
    ::closedir(dir);
    return out;
  }
};

// The code point of the well-formed UTF-8 sequence of `len` bytes at s[i].
char32_t decode(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The last component of the path text, either separator counting; empty for
// a path that ends in "." or "..".
std::string_view file_name(std::string_view path) {
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
  const auto pos = path.find_last_of("/\\");
  std::string_view name = pos == std::string_view::npos ? path : path.substr(pos + 1);
  if (name == "." || name == "..") return {};
  return name;
}

// The text after the last dot; none when the only dot starts the name.
std::optional<std::string_view> extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view without_exe(std::string_view lowered_name) {
  if (lowered_name.ends_with(".exe")) lowered_name.remove_suffix(4);
  return lowered_name;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "python3.11", "lua5.4": an interpreter's name, then a version of digits and dots.
bool versioned_interpreter(std::string_view stem) {
  return std::ranges::any_of(linux_values().versioned_interpreters, [&](std::string_view base) {
    if (!stem.starts_with(base)) return false;
    const auto version = stem.substr(base.size());
    return !version.empty() && is_digit(version.front()) && is_digit(version.back()) &&
           std::ranges::all_of(version, [](char c) { return is_digit(c) || c == '.'; });
  });
}

bool in_linux_system_directory(std::string_view path) {
  const std::string normal = fs::path(std::string(path)).lexically_normal().string();
  return std::ranges::any_of(linux_values().system_directories, [&](std::string_view dir) {
    return normal == dir || (normal.starts_with(dir) && normal[dir.size()] == '/');
  });
}

// Inside a Wine prefix's Windows folder: a "drive_c" folder followed by "windows", in any case.
bool in_prefix_windows_directory(std::string_view path) {
  const std::string lowered = util::ascii_lower(fs::path(std::string(path)).lexically_normal().string());
  return lowered.find("/drive_c/windows/") != std::string::npos;
}

}  // namespace

std::string ExecutableValidationError::text() const {
  switch (kind) {
    case Kind::NotFound: return "executable_not_found";
    case Kind::NotAFile: return "not_a_file";
    case Kind::NotAnExe: return "not_an_exe";
    case Kind::InSystemDirectory: return "in_system_directory";
    case Kind::Denylisted: return "denylisted:" + name;
    case Kind::EmptyPath: return "empty_path";
  }
  return "empty_path";
}

const FileSystemFacts& real_file_system_facts() {
  static const RealFacts facts;  // stateless
  return facts;
}

std::span<const std::string_view> process_deny_list() { return windows_values().deny_names; }

std::span<const std::string_view> linux_process_deny_list() { return linux_values().deny_names; }

bool is_denylisted(std::string_view lowered_file_name) {
  // Both lists without ".exe", looked up once per name (the detection pass asks for every process).
  static const std::unordered_set<std::string_view> kStems = [] {
    std::unordered_set<std::string_view> stems;
    for (auto list : {process_deny_list(), linux_process_deny_list()})
      for (auto entry : list) stems.insert(without_exe(entry));
    return stems;
  }();
  const auto stem = without_exe(lowered_file_name);
  return kStems.contains(stem) || versioned_interpreter(stem);
}

std::string normalize_windows_path(std::string_view path) {
  std::string out = util::ascii_lower(path);
  std::ranges::replace(out, '/', '\\');
  return out;
}

std::vector<std::string> system_directories(const FileSystemFacts& facts) {
  std::vector<std::string> out;
  for (const char* name : {"SystemRoot", "WINDIR"})
    if (auto v = facts.env(name); v && !v->empty() && util::is_utf8(*v)) out.push_back(normalize_windows_path(*v));
  if (out.empty()) out.emplace_back("c:\\windows");
  return out;
}

std::span<const std::string_view> linux_system_directories() { return linux_values().system_directories; }

std::string_view trim_unicode(std::string_view text) {
  while (!text.empty()) {
    const std::size_t len = util::utf8_sequence_length(text, 0);
    if (len == 0 || !is_white_space(decode(text, 0, len))) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    // The last sequence starts at most three continuation bytes before the end.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t len = text.size() - start;
    if (util::utf8_sequence_length(text, start) != len || !is_white_space(decode(text, start, len))) break;
    text.remove_suffix(len);
  }
  return text;
}

std::expected<fs::path, ExecutableValidationError> validate_game_executable(std::string_view path,
                                                                            const FileSystemFacts& facts) {
  using Kind = ExecutableValidationError::Kind;
  const std::string trimmed(trim_unicode(path));
  if (trimmed.empty()) return std::unexpected(ExecutableValidationError{Kind::EmptyPath, {}});

  if (!facts.stat(trimmed)) return std::unexpected(ExecutableValidationError{Kind::NotFound, {}});
  // Links are followed by the start as by stat: every check is on the file itself.
  const auto real = facts.real_path(trimmed);
  if (!real) return std::unexpected(ExecutableValidationError{Kind::NotFound, {}});
  const auto info = facts.stat(*real);
  if (!info) return std::unexpected(ExecutableValidationError{Kind::NotFound, {}});
  if (!info->regular_file) return std::unexpected(ExecutableValidationError{Kind::NotAFile, {}});

  const std::string_view name = file_name(*real);
  const auto ext = extension(name);
  const bool named_exe = ext && util::ascii_lower(*ext) == "exe";
  if (!named_exe && !info->execute_bit) return std::unexpected(ExecutableValidationError{Kind::NotAnExe, {}});

  // The name the user picked counts as well as the file's own.
  for (const std::string_view n : {file_name(trimmed), name}) {
    const std::string lowered = util::ascii_lower(n);
    if (is_denylisted(lowered)) return std::unexpected(ExecutableValidationError{Kind::Denylisted, lowered});
  }

  for (const std::string& p : {*real, trimmed}) {
    const std::string normalized = normalize_windows_path(p);
    for (const auto& dir : system_directories(facts))
      if (normalized.starts_with(dir)) return std::unexpected(ExecutableValidationError{Kind::InSystemDirectory, {}});
    if (in_linux_system_directory(p) || in_prefix_windows_directory(p))
      return std::unexpected(ExecutableValidationError{Kind::InSystemDirectory, {}});
  }

  return fs::path(*real);
}

}  // namespace kavo::games
