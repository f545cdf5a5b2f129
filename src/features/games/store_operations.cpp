#include "features/games/store_operations.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "features/games/executable_validation.hpp"
#include "util/text.hpp"

namespace kavo::games {

namespace {

constexpr std::array<std::string_view, 7> kDroppedTags = {"x64", "dx11", "dx12", "win64", "win32", "steam", "shipping"};

// The byte length of the Unicode white-space character at text[i], or 0.
std::size_t white_space_at(std::string_view text, std::size_t i) {
  if (const auto c = static_cast<unsigned char>(text[i]); c < 0x80) return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0;
  const std::size_t len = util::utf8_sequence_length(text, i);
  if (len == 0) return 0;
  if (trim_unicode(text.substr(i, len)).empty()) return len;
  return 0;
}

}  // namespace

std::string normalize_executable_name(std::string_view name) {
  std::string text = util::ascii_lower(trim_unicode(name));
  if (text.size() >= 4 && text.ends_with(".exe")) text.resize(text.size() - 4);

  std::vector<std::string_view> tokens;
  const std::string_view view = text;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < view.size()) {
    std::size_t sep = 0;
    const char c = view[i];
    if (c == '-' || c == '_' || c == '.') sep = 1;
    else sep = white_space_at(view, i);
    if (sep == 0) {
      ++i;
      continue;
    }
    if (i > start) tokens.push_back(view.substr(start, i - start));
    i += sep;
    start = i;
  }
  if (view.size() > start) tokens.push_back(view.substr(start));

  while (!tokens.empty() && std::ranges::find(kDroppedTags, tokens.back()) != kDroppedTags.end()) tokens.pop_back();

  std::string out;
  for (const auto& t : tokens) {
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

bool is_process_ignored(const GameDetectionStore& store, std::string_view executable_name,
                        const std::optional<std::string>& executable_path, const util::Clock& clock) {
  if (store.ignored_processes.empty()) return false;
  const std::string wanted = normalize_executable_name(executable_name);
  const std::uint64_t now = clock.unix_ms();
  for (const auto& entry : store.ignored_processes) {
    if (normalize_executable_name(entry.executable_name) != wanted) continue;
    if (entry.executable_path) {
      if (!executable_path || !util::ascii_iequal(*executable_path, *entry.executable_path)) continue;
    }
    if (entry.mode == IgnoreMode::NeverAsk || !entry.expires_at || now < *entry.expires_at) return true;
  }
  return false;
}

void upsert_user_binding(GameDetectionStore& store, UserGameProcessBinding binding, const util::Clock& clock) {
  auto it = std::ranges::find_if(store.user_bindings, [&](const UserGameProcessBinding& b) {
    return b.game_id == binding.game_id &&
           (b.normalized_executable_name == binding.normalized_executable_name || b.executable_path == binding.executable_path);
  });
  if (it != store.user_bindings.end()) {
    const auto created = it->created_at;
    *it = std::move(binding);
    it->created_at = created;
  } else {
    store.user_bindings.push_back(std::move(binding));
  }
  store.updated_at = clock.unix_ms();
}

void add_ignored_process(GameDetectionStore& store, IgnoredProcess entry, const util::Clock& clock) {
  auto it = std::ranges::find_if(store.ignored_processes, [&](const IgnoredProcess& e) {
    return e.executable_name == entry.executable_name && e.executable_path == entry.executable_path;
  });
  if (it != store.ignored_processes.end()) {
    const auto created = it->created_at;
    *it = std::move(entry);
    it->created_at = created;
  } else {
    store.ignored_processes.push_back(std::move(entry));
  }
  store.updated_at = clock.unix_ms();
}

}  // namespace kavo::games
