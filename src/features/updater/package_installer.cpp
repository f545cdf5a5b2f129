/*
 * Installs the entries of an update package into an existing folder and, when a step fails, tries
 * to put back what was there. install_package checks for the program, resolves the folder and
 * drives one Install through plan, stage and commit; each step relies on the one before it. New
 * files and backups get hidden names beside their targets, so every rename stays within one
 * folder. The lists of placed files and made folders record the progress, and the destructor uses
 * them to undo an install that was not committed.
 */
#include "features/updater/package_installer.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <set>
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

// Six bytes give twelve hex digits. One suffix serves a whole install, so its staged files and
// backups can be recognised as belonging together.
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

std::expected<void, std::string> write_file(const fs::path& path, std::string_view data, bool executable) {
  // With O_EXCL the open fails when the name exists, even as a link, so the data goes only into a
  // file created here.
  util::unique_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644));
  if (!fd) return refuse(cat("create ", path.string(), ": ", util::os_error_text(errno)));
  if (::fchmod(fd.get(), executable ? 0755 : 0644) != 0)  // the umask must not drop the execute bit
    return refuse(cat("set the mode of ", path.string(), ": ", util::os_error_text(errno)));
  if (!util::write_all(fd.get(), data)) return refuse(cat("write ", path.string(), ": ", util::os_error_text(errno)));
  // The bytes must be on disk before commit renames the file; otherwise a power loss could leave
  // the final name on incomplete contents.
  if (::fsync(fd.get()) != 0) return refuse(cat("flush ", path.string(), ": ", util::os_error_text(errno)));
  // Some file systems report a failed write only at close, so its result counts as well.
  if (const int err = fd.close(); err != 0) return refuse(cat("flush ", path.string(), ": ", util::os_error_text(err)));
  return {};
}

// What lies at `path` without following a link.
enum class Kind { None, Folder, File, Other };
std::expected<Kind, std::string> kind_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Kind::None;
    return refuse(cat("look at ", path.string(), ": ", util::os_error_text(errno)));
  }
  if (S_ISDIR(st.st_mode)) return Kind::Folder;
  // A link counts as a file because rename replaces the link itself and not what it points to. It
  // is not a Folder, so plan refuses a link on the way to an entry.
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return Kind::File;
  return Kind::Other;
}

// One file of the package on its way in: written beside its place first, the file it
// replaces kept (a second link) until every new file is in place.
struct Placed {
  fs::path target;
  fs::path staged;
  fs::path backup;       // empty: nothing was at target
  bool renamed = false;  // staged is now at target
};

// The install's progress, undone on failure: staged files and backups removed, the
// replaced files put back, the folders it made removed again.
class Install {
public:
  explicit Install(fs::path root) : root_(std::move(root)), suffix_(random_suffix()) {}
  Install(const Install&) = delete;
  Install& operator=(const Install&) = delete;
  // Covers each early return. After a failed plan both lists are still empty and undo does
  // nothing.
  ~Install() {
    if (!committed_) undo();
  }

  // Checks where each entry goes and that it can go there; nothing is written yet.
  std::expected<void, std::string> plan(const std::vector<ArchiveEntry>& entries) {
    std::set<std::string> files, folders;
    for (const auto& e : entries) {
      // A folder may be listed twice, a file may not. The second test catches a file named like an
      // earlier folder, the first a folder named like an earlier file.
      if (files.contains(e.path) || (!e.folder && folders.contains(e.path)))
        return refuse(cat("the package holds \"", e.path, "\" twice"));
      (e.folder ? folders : files).insert(e.path);
    }
    // A second pass, because a conflict may come later in the package: with "a/b" listed before a
    // file "a", only the complete `files` set shows the clash.
    for (const auto& e : entries) {
      // Every folder on the way must be a real folder of the install (or made here), never a link.
      const fs::path rel(e.path);
      fs::path walked;
      for (auto part = rel.begin(); part != rel.end(); ++part) {
        walked /= *part;
        const bool last = std::next(part) == rel.end();
        // For the file "lib/x" the walk checks "lib" and stops; for the folder "lib/y" it checks
        // both parts.
        if (last && !e.folder) break;
        if (files.contains(walked.generic_string()))
          return refuse(cat("\"", walked.generic_string(), "\" is both a file and a folder in the package"));
        auto kind = kind_of(root_ / walked);
        if (!kind) return std::unexpected(kind.error());
        if (*kind != Kind::None && *kind != Kind::Folder)
          return refuse(cat((root_ / walked).string(), " is in the way of a folder of the update"));
      }
      if (e.folder) continue;
      auto kind = kind_of(root_ / rel);
      if (!kind) return std::unexpected(kind.error());
      // An existing file or link can be replaced, but rename cannot put a file over a folder.
      if (*kind == Kind::Folder || *kind == Kind::Other)
        return refuse(cat((root_ / rel).string(), " is in the way of a file of the update"));
    }
    return {};
  }

  // Makes the missing folders and writes every new file beside its place.
  std::expected<void, std::string> stage(const std::vector<ArchiveEntry>& entries) {
    for (const auto& e : entries) {
      const fs::path target = root_ / e.path;
      // A package need not list its folders; the parents of each file are made as they are needed.
      if (auto made = make_folders(e.folder ? target : target.parent_path()); !made) return made;
      if (e.folder) continue;
      Placed p;
      p.target = target;
      p.staged = target.parent_path() / cat(".", target.filename().string(), ".update-", suffix_);
      // Recorded before the write, so that undo also removes a file that was only partly written.
      placed_.push_back(p);
      if (auto written = write_file(p.staged, e.data, e.executable); !written) return written;
    }
    // Reverse order takes a nested folder before the one that holds it.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) util::sync_folder(*it);
    return {};
  }

  // Keeps a second name of each file about to be replaced, then renames every new
  // file over its place; a failed rename puts back what was renamed so far.
  std::expected<void, std::string> commit() {
    // All backups exist before the first rename. A failure in this loop leaves every original
    // under its own name, and undo has only extra names to remove.
    for (auto& p : placed_) {
      auto kind = kind_of(p.target);
      if (!kind) return std::unexpected(kind.error());
      if (*kind == Kind::None) continue;
      const fs::path backup = p.target.parent_path() / cat(".", p.target.filename().string(), ".old-", suffix_);
      // A hard link adds a name without moving the file, so the target is never missing in
      // between. With flags 0 a symbolic link is linked itself. A file system without hard links
      // makes the install fail here.
      if (::linkat(AT_FDCWD, p.target.c_str(), AT_FDCWD, backup.c_str(), 0) != 0)
        return refuse(cat("keep ", p.target.string(), ": ", util::os_error_text(errno)));
      // Set only once the link exists, because undo takes a non-empty backup as something it can
      // put back.
      p.backup = backup;
    }
    for (auto& p : placed_) {
      // rename swaps the name in one step. A running program keeps its old file, so its executable
      // can be replaced, whereas opening it for writing would fail.
      if (::rename(p.staged.c_str(), p.target.c_str()) != 0)
        return refuse(cat("put ", p.target.string(), " in place: ", util::os_error_text(errno)));
      p.renamed = true;
    }
    std::set<fs::path> touched;
    // The set gives one sync per folder, however many files went into it.
    for (const auto& p : placed_) touched.insert(p.target.parent_path());
    for (const auto& folder : touched) util::sync_folder(folder);
    // Set before the backups are removed, since undo could not restore without them. A backup that
    // cannot be removed is only logged and does not fail the install.
    committed_ = true;
    for (const auto& p : placed_)
      if (!p.backup.empty()) remove_file(p.backup);
    return {};
  }

private:
  // Climbs to root_ and makes folders on the way back, "a" before "a/b". `folder` must be root_ or
  // lie below it, since only reaching root_ ends the recursion.
  std::expected<void, std::string> make_folders(const fs::path& folder) {
    if (folder == root_) return {};
    if (auto parent = make_folders(folder.parent_path()); !parent) return parent;
    if (::mkdir(folder.c_str(), 0755) == 0) {
      made_.push_back(folder);
      return {};
    }
    // A folder that was already there is accepted but not added to made_, so undo leaves it alone.
    if (errno == EEXIST) {
      if (auto kind = kind_of(folder); kind && *kind == Kind::Folder) return {};
      return refuse(cat(folder.string(), " is in the way of a folder of the update"));
    }
    return refuse(cat("create ", folder.string(), ": ", util::os_error_text(errno)));
  }

  // A name that is already gone counts as removed, which lets undo call this for a staged file
  // that was never created.
  static void remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      util::diag(cat("[updater] could not remove ", path.string(), ": ", util::os_error_text(errno)));
  }

  void undo() {
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
      // A renamed file without a backup was new and is removed; with one, renaming the backup over
      // the target restores the old file. A file not yet renamed still has its original in place,
      // so only the staged copy and the backup go.
      if (it->renamed) {
        if (it->backup.empty()) {
          remove_file(it->target);
        } else if (::rename(it->backup.c_str(), it->target.c_str()) != 0) {
          util::diag(cat("[updater] could not put back ", it->target.string(), " (kept as ", it->backup.string(),
                         "): ", util::os_error_text(errno)));
          continue;
        }
      } else {
        remove_file(it->staged);
        if (!it->backup.empty()) remove_file(it->backup);
      }
    }
    // rmdir takes only empty folders, so the innermost must go first, and a folder that has gained
    // other contents stays.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) (void)::rmdir(it->c_str());
  }

  fs::path root_;
  std::string suffix_;
  std::vector<Placed> placed_;
  std::vector<fs::path> made_;  // folders this install created, outermost first
  bool committed_ = false;
};

}  // namespace

std::expected<fs::path, std::string> running_program_folder() {
  std::error_code ec;
  // On Linux this link names the running executable, so the answer does not depend on the working
  // directory or on how the program was started.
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
  // The name must equal a whole entry path, so "app" is not found in "bin/app". This is tested
  // before anything is touched on disk.
  if (!program.empty()) {
    const bool holds = std::ranges::any_of(
        entries, [&](const ArchiveEntry& e) { return !e.folder && e.executable && e.path == program; });
    if (!holds) return refuse(cat("the package does not hold the program \"", program, "\""));
  }
  std::error_code ec;
  // Besides resolving links, canonical drops a trailing slash; make_folders needs this, as its
  // climb by parent_path must arrive at exactly this path.
  const fs::path root = fs::canonical(install_dir, ec);
  if (ec) return refuse(cat("the install folder ", install_dir.string(), ": ", util::os_error_text(ec)));
  if (!fs::is_directory(root, ec)) return refuse(cat(root.string(), " is not a folder"));
  Install install(root);
  if (auto planned = install.plan(entries); !planned) return planned;
  if (auto staged = install.stage(entries); !staged) return staged;
  return install.commit();
}

}  // namespace kavo::updater
