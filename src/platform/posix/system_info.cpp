/*
 * Reads the machine's total memory from a meminfo file and the interface language from locale
 * variables. The class only fetches the file text and the variables; the two free functions at the
 * end do the parsing and need neither file nor environment. Whatever cannot be read or understood
 * comes back as nullopt or an empty list.
 */
#include "platform/posix/system_info.hpp"

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

#include "util/text.hpp"

namespace kavo::platform::posix {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trim(std::string_view s) {
  const auto begin = s.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  const auto end = s.find_last_not_of(kBlanks);
  return s.substr(begin, end - begin + 1);
}

}  // namespace

PosixSystemInfo::PosixSystemInfo(std::filesystem::path meminfo, EnvLookup env)
    : meminfo_(std::move(meminfo)), env_(std::move(env)) {}

std::optional<std::uint64_t> PosixSystemInfo::total_memory_bytes() const {
  std::ifstream in(meminfo_, std::ios::binary);
  if (!in) return std::nullopt;
  // Files under /proc report a size of 0, so the text is streamed to its end instead of being
  // sized first.
  std::ostringstream text;
  text << in.rdbuf();
  return meminfo_total_bytes(text.str());
}

std::vector<std::string> PosixSystemInfo::preferred_ui_languages() const {
  for (const char* name : {"LC_ALL", "LC_MESSAGES"}) {
    auto value = env_(name);
    if (!value || value->empty()) continue;
    // The first one set decides, as it does for the messages category.
    if (auto tag = language_tag_from_locale(*value)) return {std::move(*tag)};
    // LC_ALL=C ends the search here with an empty list, even when LC_MESSAGES names a language.
    return {};
  }
  return {};
}

std::optional<std::string> PosixSystemInfo::lang_variable() const {
  auto value = env_("LANG");
  if (!value || !util::is_utf8(*value)) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> meminfo_total_bytes(std::string_view text) {
  while (!text.empty()) {
    const auto eol = text.find('\n');
    const std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    constexpr std::string_view key = "MemTotal:";
    if (!line.starts_with(key)) continue;
    std::string_view rest = trim(line.substr(key.size()));
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc() || end == rest.data()) return std::nullopt;
    const std::string_view unit = trim(rest.substr(static_cast<std::size_t>(end - rest.data())));
    std::uint64_t scale = 1;
    if (unit == "kB") {
      scale = 1024;
    } else if (!unit.empty()) {
      return std::nullopt;
    }
    // Checked before multiplying, since unsigned overflow would wrap silently: with kB the largest
    // accepted value is 18014398509481983. "16318480 kB" gives 16710123520.
    if (value > std::numeric_limits<std::uint64_t>::max() / scale) return std::nullopt;
    return value * scale;
  }
  return std::nullopt;
}

std::optional<std::string> language_tag_from_locale(std::string_view locale) {
  if (!util::is_utf8(locale)) return std::nullopt;
  // Without a "." or "@" the cut is npos and the whole name is kept; "C.UTF-8" is cut to "C" and
  // so names no language.
  const auto cut = locale.find_first_of(".@");
  std::string tag(locale.substr(0, cut));
  if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

}  // namespace kavo::platform::posix
