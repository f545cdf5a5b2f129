#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

#include <cerrno>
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
  const fs::path folder = path.parent_path();
  if (!folder.empty()) {
    // Folders made here must reach the disk too: their parents get synced.
    std::vector<fs::path> made;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
      made.push_back(p);
      if (p == p.parent_path()) break;
    }
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(os_error_text(ec));
    for (const auto& p : made) sync_folder(p.parent_path());
  }
  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const auto mode = static_cast<mode_t>(options.new_file_perms & fs::perms::mask);
  auto temp = options.temp_name ? create_named_temp(path, *options.temp_name, mode) : create_fresh_temp(path, mode);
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
  if (err == 0 && ::rename(temp->path.c_str(), path.c_str()) != 0) err = errno;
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

std::expected<std::string, ReadError> read_file(const fs::path& path) {
  const unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    const int err = errno;
    return std::unexpected(
        ReadError{err == ENOENT ? ReadError::Kind::NotFound : ReadError::Kind::Failed, os_error_text(err)});
  }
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

std::expected<fs::path, std::string> move_aside(const fs::path& path, std::uint64_t unix_ms) {
  fs::path target = path;
  target.replace_extension("bad." + std::to_string(unix_ms));
  if (::rename(path.c_str(), target.c_str()) != 0) return fail(errno);
  return target;
}

std::mutex& path_mutex(const fs::path& path) {
  std::error_code ec;
  fs::path key = fs::absolute(path, ec);
  if (ec) key = path;
  fs::path canon = fs::weakly_canonical(key, ec);
  key = ec ? key.lexically_normal() : canon;

  // The per-path lock table is the one process-wide structure outside managed
  // state: every load-modify-save of the same file, from any component, must
  // meet the same mutex. Entries live for the whole process.
  static std::mutex table_lock;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::lock_guard guard(table_lock);
  auto& slot = table[key.string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace kavo::util
