#include "features/updater/package_installer.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <system_error>

#include "util/atomic_file.hpp"
#include "util/cat.hpp"
#include "util/diag.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

namespace kavo::updater {

namespace {

namespace fs = std::filesystem;
using util::cat;

std::unexpected<std::string> refuse(std::string_view why) { return std::unexpected("install failed: " + std::string(why)); }

std::string random_suffix() {
  std::array<unsigned char, 6> bytes{};
  if (sodium_init() >= 0) {
    randombytes_buf(bytes.data(), bytes.size());
  } else {
    const auto seed = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

// Removes a folder this install made; a failure is only told.
void discard(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) util::diag(cat("[updater] could not remove ", folder.string(), ": ", util::os_error_text(ec)));
}

std::expected<void, std::string> write_file(const fs::path& path, std::string_view data, bool executable) {
  util::unique_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644));
  if (!fd) return refuse(cat("create ", path.string(), ": ", util::os_error_text(errno)));
  if (!util::write_all(fd.get(), data)) return refuse(cat("write ", path.string(), ": ", util::os_error_text(errno)));
  if (::fsync(fd.get()) != 0) return refuse(cat("flush ", path.string(), ": ", util::os_error_text(errno)));
  if (const int err = fd.close(); err != 0) return refuse(cat("flush ", path.string(), ": ", util::os_error_text(err)));
  return {};
}

std::expected<void, std::string> unpack(const std::vector<ArchiveEntry>& entries, const fs::path& into) {
  for (const auto& entry : entries) {
    const fs::path target = into / entry.path;
    std::error_code ec;
    fs::create_directories(entry.folder ? target : target.parent_path(), ec);
    if (ec) return refuse(cat("create folder for ", entry.path, ": ", util::os_error_text(ec)));
    if (entry.folder) continue;
    if (auto written = write_file(target, entry.data, entry.executable); !written) return written;
  }
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(into, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec)) util::sync_folder(it->path());
  util::sync_folder(into);
  return {};
}

// Puts `fresh` in the place of `current`; afterwards `fresh` names the old files.
std::expected<void, std::string> swap_folders(const fs::path& fresh, const fs::path& current) {
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, current.c_str(), RENAME_EXCHANGE) == 0) return {};
  const int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
    return refuse(cat("swap ", current.string(), ": ", util::os_error_text(err)));
  // No exchange here: move the old files aside, then the new ones in (and back on failure).
  fs::path aside = fresh;
  aside += ".old";
  if (::rename(current.c_str(), aside.c_str()) != 0)
    return refuse(cat("move ", current.string(), " aside: ", util::os_error_text(errno)));
  if (::rename(fresh.c_str(), current.c_str()) != 0) {
    const int move_err = errno;
    if (::rename(aside.c_str(), current.c_str()) != 0)
      util::diag(cat("[updater] could not move the old files back from ", aside.string(), ": ",
                     util::os_error_text(errno)));
    return refuse(cat("move the update into ", current.string(), ": ", util::os_error_text(move_err)));
  }
  if (::rename(aside.c_str(), fresh.c_str()) != 0) discard(aside);
  return {};
}

}  // namespace

std::expected<fs::path, std::string> running_program_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("the program's folder is unknown: " + util::os_error_text(ec));
  return exe.parent_path();
}

std::string running_program_name() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.filename().string();
}

std::expected<void, std::string> install_package(const std::vector<ArchiveEntry>& entries, const fs::path& install_dir,
                                                 std::string_view program) {
  if (!program.empty()) {
    const bool holds = std::ranges::any_of(
        entries, [&](const ArchiveEntry& e) { return !e.folder && e.executable && e.path == program; });
    if (!holds) return refuse(cat("the package does not hold the program \"", program, "\""));
  }
  std::error_code ec;
  const fs::path current = fs::canonical(install_dir, ec);
  if (ec) return refuse(cat("the install folder ", install_dir.string(), ": ", util::os_error_text(ec)));
  if (!fs::is_directory(current, ec)) return refuse(cat(current.string(), " is not a folder"));
  const fs::path fresh = current.parent_path() / cat(".", current.filename().string(), ".update-", random_suffix());
  if (::mkdir(fresh.c_str(), 0755) != 0)
    return refuse(cat("create ", fresh.string(), ": ", util::os_error_text(errno)));
  if (auto unpacked = unpack(entries, fresh); !unpacked) {
    discard(fresh);
    return unpacked;
  }
  if (auto swapped = swap_folders(fresh, current); !swapped) {
    discard(fresh);
    return swapped;
  }
  util::sync_folder(current.parent_path());
  discard(fresh);  // now the old files
  return {};
}

}  // namespace kavo::updater
