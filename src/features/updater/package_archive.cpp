/*
 * Reads a tar archive held in memory into a list of entries without copying file contents. Each
 * round takes one 512-byte header, checks its sum before using the other fields, and steps over
 * the data rounded up to whole blocks. Lengths are compared with the bytes left before they are
 * used. The entries hold views, so the archive must outlive them.
 */
#include "features/updater/package_archive.hpp"

#include <algorithm>
#include <cstdint>

namespace kavo::updater {

namespace {

constexpr std::size_t kBlock = 512;

std::unexpected<std::string> refuse(std::string_view why) {
  return std::unexpected("update package: " + std::string(why));
}

// A NUL-terminated field (or the whole field when it has no NUL).
std::string_view field(std::string_view header, std::size_t at, std::size_t size) {
  std::string_view f = header.substr(at, size);
  if (const auto nul = f.find('\0'); nul != std::string_view::npos) f = f.substr(0, nul);
  return f;
}

// An octal number field: leading spaces, digits, then NUL or space to the end.
std::expected<std::uint64_t, std::string> octal(std::string_view header, std::size_t at, std::size_t size,
                                                std::string_view what) {
  std::string_view f = header.substr(at, size);
  std::size_t i = 0;
  while (i < f.size() && f[i] == ' ') ++i;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < f.size() && f[i] >= '0' && f[i] <= '7'; ++i, ++digits) {
    // Tested before the multiplication: the largest value let through, 2^61-1, times 8 plus 7 is
    // exactly 2^64-1, so the next line cannot overflow.
    if (value > (UINT64_MAX >> 3)) return refuse(std::string(what) + " is too large");
    value = value * 8 + static_cast<std::uint64_t>(f[i] - '0');
  }
  // Only padding may follow the digits, so "18" is refused instead of being read as 1.
  for (; i < f.size(); ++i)
    if (f[i] != '\0' && f[i] != ' ') return refuse(std::string(what) + " is not an octal number");
  if (digits == 0) return refuse(std::string(what) + " is empty");
  return value;
}

bool all_zero(std::string_view block) {
  return std::ranges::all_of(block, [](char c) { return c == '\0'; });
}

// The entry's path made safe to join under a folder, or the refusal.
std::expected<std::string, std::string> clean_path(std::string_view raw) {
  while (raw.starts_with("./")) raw.remove_prefix(2);
  while (raw.ends_with('/')) raw.remove_suffix(1);
  // An entry "./" for the root itself has become empty by now and is refused, so a package must
  // not list it.
  if (raw.empty()) return refuse("an entry has an empty path");
  if (raw.starts_with('/')) return refuse("an entry has an absolute path");
  std::size_t start = 0;
  // Tests each part between slashes: "a/../b" and "a//b" are refused, while "..a" is an ordinary
  // name.
  while (start <= raw.size()) {
    const auto slash = raw.find('/', start);
    const auto part = raw.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..")
      return refuse("the path \"" + std::string(raw) + "\" leaves its folder or has an empty part");
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::string(raw);
}

}  // namespace

std::expected<std::vector<ArchiveEntry>, std::string> read_package(std::string_view archive) {
  std::vector<ArchiveEntry> out;
  std::size_t at = 0;
  while (true) {
    // `at` never passes the end, so the subtraction cannot wrap. An archive without a zero block
    // at its end also stops here.
    if (archive.size() - at < kBlock) return refuse("the archive is cut short");
    const std::string_view header = archive.substr(at, kBlock);
    at += kBlock;
    if (all_zero(header)) break;  // the end marker

    auto sum = octal(header, 148, 8, "the header checksum");
    if (!sum) return std::unexpected(sum.error());
    // The sum is defined with its own eight bytes counted as spaces and the others as unsigned;
    // signed chars would give a wrong sum for non-ASCII paths.
    std::uint64_t computed = 0;
    for (std::size_t i = 0; i < kBlock; ++i)
      computed += (i >= 148 && i < 156) ? static_cast<std::uint64_t>(' ') : static_cast<unsigned char>(header[i]);
    if (computed != *sum) return refuse("a header checksum does not match");
    if (!header.substr(257, 5).starts_with("ustar")) return refuse("not a ustar archive");

    auto size = octal(header, 124, 12, "an entry size");
    if (!size) return std::unexpected(size.error());
    auto mode = octal(header, 100, 8, "an entry mode");
    if (!mode) return std::unexpected(mode.error());
    const char type = header[156];
    std::string raw(field(header, 0, 100));
    // ustar splits paths that do not fit the 100-byte name: prefix "a/b" and name "c" join to
    // "a/b/c".
    if (const auto prefix = field(header, 345, 155); !prefix.empty()) raw = std::string(prefix) + "/" + raw;
    auto path = clean_path(raw);
    if (!path) return std::unexpected(path.error());

    ArchiveEntry entry;
    entry.path = std::move(*path);
    if (type == '5') {
      entry.folder = true;
    } else if (type == '0' || type == '\0') {
      entry.executable = (*mode & 0100) != 0;
    } else {
      return refuse("\"" + entry.path + "\" is not a regular file or a folder");
    }
    // Comparing the plain size first keeps the rounding below from overflowing. A size of 600 is
    // padded to 1024, and those bytes must be there too.
    if (*size > archive.size() - at) return refuse("the archive is cut short");
    const std::uint64_t padded = (*size + kBlock - 1) / kBlock * kBlock;
    if (padded > archive.size() - at) return refuse("the archive is cut short");
    if (!entry.folder) entry.data = archive.substr(at, *size);
    at += padded;
    out.push_back(std::move(entry));
  }
  if (out.empty()) return refuse("the archive holds no files");
  return out;
}

}  // namespace kavo::updater
