#include "util/atomic_file.hpp"
#include "util/clock.hpp"
#include "util/diag.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace kavo::util {

namespace fs = std::filesystem;

namespace {

std::unexpected<std::string> fail(int err) { return std::unexpected(os_error_text(err)); }

struct Temp {
  unique_fd fd;
  fs::path path;
};

// Creates a new temp sibling "<name>.tmp.<pid>.<tid>.<n>". The pid and thread
// id keep concurrent writers apart; O_EXCL skips leftovers of a crashed run.
std::expected<Temp, std::string> create_fresh_temp(const fs::path& path, mode_t mode) {
  const std::string base = path.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
                           std::to_string(static_cast<long>(::syscall(SYS_gettid))) + ".";
  for (int n = 0; n < 1000; ++n) {
    fs::path tmp = path.parent_path() / (base + std::to_string(n));
    unique_fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd) return Temp{std::move(fd), std::move(tmp)};
    if (errno != EEXIST) return fail(errno);
  }
  return fail(EEXIST);
}

// Creates the temp sibling `name`, replacing a leftover of a crashed run. The
// leftover is removed rather than truncated, so neither its mode nor a link
// planted in its place carries over.
std::expected<Temp, std::string> create_named_temp(const fs::path& path, const std::string& name, mode_t mode) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return fail(EINVAL);
  fs::path tmp = path.parent_path() / name;
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return fail(errno);
  unique_fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) return fail(errno);
  return Temp{std::move(fd), std::move(tmp)};
}

// The pid in a fresh temp name of `file_name` ("<file_name>.tmp.<pid>.<tid>.<n>",
// all three decimal); nullopt for any other name.
std::optional<pid_t> fresh_temp_pid(std::string_view name, std::string_view file_name) {
  const std::string prefix = std::string(file_name) + ".tmp.";
  if (!name.starts_with(prefix)) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  long long pid = 0;
  for (int part = 0; part < 3; ++part) {
    const std::size_t dot = part < 2 ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view digits = rest.substr(0, dot);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    if (part == 0) {
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
      if (ec != std::errc() || pid <= 0 || pid > INT_MAX) return std::nullopt;
    }
    rest.remove_prefix(part < 2 ? dot + 1 : dot);
  }
  return static_cast<pid_t>(pid);
}

// Removes the fresh temps of `target` whose save cannot be running: ours (the
// caller holds the file's save lock) and those of a process that is gone.
void remove_stale_temps(const fs::path& target) {
  const fs::path folder = target.parent_path();
  const std::string file_name = target.filename().string();
  const pid_t self = ::getpid();
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto pid = fresh_temp_pid(name, file_name);
    if (!pid) continue;
    if (*pid != self && (::kill(*pid, 0) == 0 || errno != ESRCH)) continue;
    const fs::path stale = folder / name;
    if (::unlink(stale.c_str()) == 0) diag("[atomic_file] removed the temp of an interrupted save: " + diag_value(stale.string()));
  }
}

// The final target of a chain of symbolic links at `path` (relative ones taken
// from the link's folder); `path` itself when it is no link or does not exist.
std::expected<fs::path, std::string> final_target(const fs::path& path) {
  fs::path p = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string text(256, '\0');
    for (;;) {
      const ssize_t n = ::readlink(p.c_str(), text.data(), text.size());
      if (n < 0) {
        if (errno == EINVAL) return p;  // replaced by a plain file meanwhile
        return fail(errno);
      }
      if (static_cast<std::size_t>(n) < text.size()) {
        text.resize(static_cast<std::size_t>(n));
        break;
      }
      text.resize(text.size() * 2);
    }
    const fs::path next(text);
    // Joined, not normalised: ".." after a linked folder is the kernel's to resolve.
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return fail(ELOOP);
}

// Creates `folder` and its missing parents; folders made here reach the disk too
// (their parents get synced).
std::expected<void, std::string> make_folders(const fs::path& folder) {
  if (folder.empty()) return {};
  std::vector<fs::path> made;
  std::error_code ec;
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    made.push_back(p);
    if (p == p.parent_path()) break;
  }
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  for (const auto& p : made) sync_folder(p.parent_path());
  return {};
}

// ---------------------------------------------------------------------------
// The per-path table

struct PathEntry {
  std::mutex user;                    // path_mutex
  std::mutex save;                    // held by save_atomic
  std::optional<std::string> unread;  // the last read's error; under the table's lock
};

struct PathTable {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<PathEntry>> entries;
  std::size_t unread = 0;  // entries whose last read failed
};

// The per-path table is the one process-wide structure outside managed state:
// every load-modify-save of the same file, from any component, must meet the
// same mutex, and every save the same last read. Entries live for the whole process.
PathTable& path_table() {
  static PathTable table;
  return table;
}

std::string path_key(const fs::path& path) {
  std::error_code ec;
  fs::path key = fs::absolute(path, ec);
  if (ec) key = path;
  fs::path canon = fs::weakly_canonical(key, ec);
  return (ec ? key.lexically_normal() : canon).string();
}

// Under the table's lock.
PathEntry& entry_locked(PathTable& table, const std::string& key) {
  auto& slot = table.entries[key];
  if (!slot) slot = std::make_unique<PathEntry>();
  return *slot;
}

PathEntry& path_entry(const fs::path& path) {
  const std::string key = path_key(path);
  PathTable& table = path_table();
  std::lock_guard guard(table.lock);
  return entry_locked(table, key);
}

void set_unread(PathTable& table, PathEntry& entry, std::optional<std::string> text) {
  if (entry.unread.has_value() != text.has_value()) {
    if (text) {
      ++table.unread;
    } else {
      --table.unread;
    }
  }
  entry.unread = std::move(text);
}

// Keeps the outcome of a read of `path` for its saves.
void note_read(const fs::path& path, const std::expected<std::string, ReadError>& result) {
  PathTable& table = path_table();
  const bool failed = !result && result.error().kind == ReadError::Kind::Failed;
  if (!failed) {
    std::lock_guard guard(table.lock);
    if (table.unread == 0) return;  // nothing to lift: spare the path's resolution
  }
  const std::string key = path_key(path);
  std::lock_guard guard(table.lock);
  if (failed) {
    set_unread(table, entry_locked(table, key), result.error().text);
  } else if (auto it = table.entries.find(key); it != table.entries.end()) {
    set_unread(table, *it->second, std::nullopt);
  }
}

// The error of the last read of the file of `entry`, unless nothing is at
// `target` any more (which lifts it).
std::optional<std::string> unread_error(PathEntry& entry, const fs::path& target) {
  PathTable& table = path_table();
  {
    std::lock_guard guard(table.lock);
    if (!entry.unread) return std::nullopt;
  }
  struct stat st {};
  const bool gone = ::lstat(target.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
  std::lock_guard guard(table.lock);
  if (gone) set_unread(table, entry, std::nullopt);
  return entry.unread;
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the rename durable; some file systems refuse fsync on a folder, so
// failures are ignored.
void sync_folder(const fs::path& folder) {
  const unique_fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

std::expected<void, std::string> save_atomic(const fs::path& path, std::string_view bytes,
                                             const SaveOptions& options) {
  if (path.filename().empty()) return fail(EISDIR);
  // A followed link stays a link: the bytes replace its final target.
  const bool follow = options.links == Links::Follow;
  auto resolved = follow ? final_target(path) : std::expected<fs::path, std::string>(path);
  if (!resolved) return std::unexpected(resolved.error());
  const fs::path target = std::move(*resolved);
  if (target.filename().empty()) return fail(EISDIR);

  PathEntry& entry = path_entry(target);
  std::lock_guard save_lock(entry.save);
  // Content built on a failed read must not replace what could not be read.
  if (auto unread = unread_error(entry, target)) return std::unexpected(std::move(*unread));
  const fs::path folder = target.parent_path();
  if (auto made = make_folders(folder); !made) return made;
  remove_stale_temps(target);

  struct stat old {};
  const bool replacing = (follow ? ::stat(target.c_str(), &old) : ::lstat(target.c_str(), &old)) == 0 &&
                         S_ISREG(old.st_mode);
  const auto mode = static_cast<mode_t>(options.new_file_perms & fs::perms::mask);
  auto temp =
      options.temp_name ? create_named_temp(target, *options.temp_name, mode) : create_fresh_temp(target, mode);
  if (!temp) return std::unexpected(temp.error());

  int err = 0;
  // The replaced file's mode stays (the umask must not widen a private file).
  if (replacing) (void)::fchmod(temp->fd.get(), old.st_mode & 07777);
  if (!write_all(temp->fd.get(), bytes)) {
    err = errno;
  } else if (::fsync(temp->fd.get()) != 0) {
    err = errno;
  }
  if (const int closed = temp->fd.close(); closed != 0 && err == 0) err = closed;
  if (err == 0 && ::rename(temp->path.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp->path.c_str());
    return fail(err);
  }
  sync_folder(folder);
  return {};
}

std::expected<void, std::string> save_atomic(const fs::path& path, std::string_view bytes, fs::perms new_file_perms) {
  return save_atomic(path, bytes, SaveOptions{.new_file_perms = new_file_perms});
}

namespace {

std::expected<std::string, ReadError> read_whole(const fs::path& path, Links links) {
  // Non-blocking, so a named pipe or a device in the file's place cannot hold the caller.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0);
  const unique_fd fd(::open(path.c_str(), flags));
  if (!fd) {
    const int err = errno;
    struct stat st {};
    const bool link = links == Links::Refuse && err == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    const auto kind = err == ENOENT ? ReadError::Kind::NotFound : link ? ReadError::Kind::Link : ReadError::Kind::Failed;
    return std::unexpected(ReadError{kind, os_error_text(err)});
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(ReadError{ReadError::Kind::Failed, os_error_text(errno)});
  if (S_ISDIR(st.st_mode)) return std::unexpected(ReadError{ReadError::Kind::Failed, os_error_text(EISDIR)});
  if (!S_ISREG(st.st_mode)) return std::unexpected(ReadError{ReadError::Kind::Failed, std::string(kNotARegularFile)});
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadError{ReadError::Kind::Failed, os_error_text(errno)});
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

std::expected<std::string, ReadError> read_file(const fs::path& path, Links links) {
  auto result = read_whole(path, links);
  note_read(path, result);
  return result;
}

std::expected<fs::path, std::string> move_aside(const fs::path& path, std::uint64_t unix_ms) {
  fs::path target = path;
  target.replace_extension("bad." + std::to_string(unix_ms));
  if (::rename(path.c_str(), target.c_str()) != 0) return fail(errno);
  return target;
}

void set_aside_damaged(const fs::path& path, std::string_view tag) {
  if (auto moved = move_aside(path, now_unix_ms()); moved)
    diag("[" + std::string(tag) + "] moved damaged " + diag_value(path.string()) + " to " + diag_value(moved->string()));
  else
    diag("[" + std::string(tag) + "] could not move damaged " + diag_value(path.string()) + " aside: " + diag_value(moved.error()));
}

std::mutex& path_mutex(const fs::path& path) { return path_entry(path).user; }

}  // namespace kavo::util
