#include "util/atomic_file.hpp"
#include "util/os_error.hpp"

#include <cerrno>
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

// Creates a new temp sibling "<name>.tmp.<pid>.<tid>.<n>". The pid and thread
// id keep concurrent writers apart; O_EXCL skips leftovers of a crashed run.
std::expected<std::pair<int, fs::path>, std::string> create_temp(const fs::path& path, mode_t mode) {
  const std::string base = path.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
                           std::to_string(static_cast<long>(::syscall(SYS_gettid))) + ".";
  for (int n = 0; n < 1000; ++n) {
    fs::path tmp = path.parent_path() / (base + std::to_string(n));
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair{fd, std::move(tmp)};
    if (errno != EEXIST) return fail(errno);
  }
  return fail(EEXIST);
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
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::expected<void, std::string> save_atomic(const fs::path& path, std::string_view bytes, fs::perms new_file_perms) {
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
  auto temp = create_temp(path, static_cast<mode_t>(new_file_perms & fs::perms::mask));
  if (!temp) return std::unexpected(temp.error());
  auto [fd, tmp] = std::move(*temp);

  int err = 0;
  // The replaced file's mode stays (the umask must not widen a private file).
  if (replacing) (void)::fchmod(fd, old.st_mode & 07777);
  if (!write_all(fd, bytes)) {
    err = errno;
  } else if (::fsync(fd) != 0) {
    err = errno;
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    return fail(err);
  }
  sync_folder(folder);
  return {};
}

std::expected<std::string, std::string> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::unexpected(std::string("not_found"));
    return fail(errno);
  }
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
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
