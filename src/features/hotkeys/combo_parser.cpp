#include "features/hotkeys/combo_parser.hpp"

#include <array>
#include <utility>

namespace kavo::hotkeys {

namespace {

struct NamedKey {
  std::string_view name;
  std::uint32_t code;
};

// Every name but the letters and digits, which follow a rule.
constexpr std::array<NamedKey, 40> kNamedKeys = {{
    {"F1", 112},         {"F2", 113},        {"F3", 114},        {"F4", 115},           {"F5", 116},
    {"F6", 117},         {"F7", 118},        {"F8", 119},        {"F9", 120},           {"F10", 121},
    {"F11", 122},        {"F12", 123},       {"Mouse3", 4},      {"Mouse4", 5},         {"Mouse5", 6},
    {"Backspace", 8},    {"Tab", 9},         {"Enter", 13},      {"Space", 32},         {"PageUp", 33},
    {"PageDown", 34},    {"End", 35},        {"Home", 36},       {"ArrowLeft", 37},     {"ArrowUp", 38},
    {"ArrowRight", 39},  {"ArrowDown", 40},  {"Insert", 45},     {"Delete", 46},        {"Semicolon", 186},
    {"Equal", 187},      {"Comma", 188},     {"Minus", 189},     {"Period", 190},       {"Slash", 191},
    {"Backquote", 192},  {"BracketLeft", 219}, {"Backslash", 220}, {"BracketRight", 221}, {"Quote", 222},
}};

constexpr std::array<NamedKey, 4> kModifiers = {{
    {"Ctrl", kVkControl}, {"Alt", kVkMenu}, {"Shift", kVkShift}, {"Meta", kVkLeftWin}}};

// "KeyA".."KeyZ" and "Digit0".."Digit9" as names, indexed by code.
constexpr auto kRuleNames = [] {
  std::array<std::array<char, 6>, 91> names{};
  for (char c = 'A'; c <= 'Z'; ++c) names[static_cast<std::size_t>(c)] = {'K', 'e', 'y', c, 0, 0};
  for (char c = '0'; c <= '9'; ++c) names[static_cast<std::size_t>(c)] = {'D', 'i', 'g', 'i', 't', c};
  return names;
}();

std::optional<std::uint32_t> key_code(std::string_view piece) {
  for (const auto& k : kNamedKeys)
    if (k.name == piece) return k.code;
  if (piece.size() == 4 && piece.starts_with("Key") && piece[3] >= 'A' && piece[3] <= 'Z')
    return static_cast<std::uint32_t>(piece[3]);
  if (piece.size() == 6 && piece.starts_with("Digit") && piece[5] >= '0' && piece[5] <= '9')
    return static_cast<std::uint32_t>(piece[5]);
  return std::nullopt;
}

HotkeyError platform_error(std::string message) { return {HotkeyError::Kind::Platform, std::move(message)}; }

}  // namespace

std::string HotkeyError::text() const {
  switch (kind) {
    case Kind::AlreadyRegistered: return "hotkey already registered: " + detail;
    case Kind::NotFound: return "hotkey not found: " + detail;
    case Kind::RegistrationFailed: return "registration failed: " + detail;
    case Kind::Platform: break;
  }
  return "platform error: " + detail;
}

std::expected<ParsedCombo, HotkeyError> parse_combo(std::string_view text) {
  const auto last_plus = text.rfind('+');
  const std::string_view key_piece = last_plus == std::string_view::npos ? text : text.substr(last_plus + 1);
  const auto key = key_code(key_piece);
  if (!key) return std::unexpected(platform_error("unknown key code: " + std::string(key_piece)));

  ParsedCombo out;
  out.key = *key;
  if (last_plus == std::string_view::npos) return out;
  std::string_view rest = text.substr(0, last_plus);
  for (;;) {
    const auto plus = rest.find('+');
    const std::string_view piece = rest.substr(0, plus);
    const NamedKey* found = nullptr;
    for (const auto& m : kModifiers)
      if (m.name == piece) found = &m;
    if (!found) return std::unexpected(platform_error("unknown modifier: " + std::string(piece)));
    out.modifiers.push_back(found->code);
    if (plus == std::string_view::npos) break;
    rest = rest.substr(plus + 1);
  }
  return out;
}

std::optional<std::string_view> key_name_for_vk(std::uint32_t code) {
  if (code < kRuleNames.size() && kRuleNames[code][0] != 0) {
    const auto& n = kRuleNames[code];
    return std::string_view(n.data(), n[0] == 'K' ? 4 : 6);
  }
  for (const auto& k : kNamedKeys)
    if (k.code == code) return k.name;
  return std::nullopt;
}

std::string shortcut_trigger(std::string_view combo) {
  auto parsed = parse_combo(combo);
  if (!parsed) return {};
  const std::uint32_t key = parsed->key;
  std::string name;
  if (key >= 'A' && key <= 'Z') {
    name = static_cast<char>(key - 'A' + 'a');
  } else if (key >= '0' && key <= '9') {
    name = static_cast<char>(key);
  } else if (key >= 112 && key <= 123) {
    name = "F" + std::to_string(key - 111);
  } else {
    // The keysym of each other named key; mouse buttons have none.
    static constexpr std::array<std::pair<std::uint32_t, std::string_view>, 25> kKeysyms = {{
        {8, "BackSpace"}, {9, "Tab"},        {13, "Return"},       {32, "space"},        {33, "Page_Up"},
        {34, "Page_Down"}, {35, "End"},      {36, "Home"},         {37, "Left"},         {38, "Up"},
        {39, "Right"},    {40, "Down"},      {45, "Insert"},       {46, "Delete"},       {186, "semicolon"},
        {187, "equal"},   {188, "comma"},    {189, "minus"},       {190, "period"},      {191, "slash"},
        {192, "grave"},   {219, "bracketleft"}, {220, "backslash"}, {221, "bracketright"}, {222, "apostrophe"},
    }};
    for (const auto& [code, sym] : kKeysyms)
      if (code == key) name = sym;
    if (name.empty()) return {};
  }
  std::string out;
  for (const auto m : parsed->modifiers) {
    const char* word = m == kVkControl ? "CTRL" : m == kVkMenu ? "ALT" : m == kVkShift ? "SHIFT" : "LOGO";
    if (out.find(word) == std::string::npos) out += std::string(word) + "+";
  }
  return out + name;
}

}  // namespace kavo::hotkeys
