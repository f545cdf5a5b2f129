#include "platform/x11/keysym_map.hpp"

#include <X11/keysym.h>

#include <array>
#include <bitset>
#include <string_view>

namespace kavo::platform::x11 {

namespace {

struct Entry {
  std::uint32_t keysym;
  std::uint32_t vk;
};

// The keys outside the letter, digit, function-key and keypad-digit ranges. The keypad's
// navigation symbols (its keys without Num Lock) have no code.
constexpr std::array<Entry, 49> kKeys = {{
    {XK_BackSpace, 8},      {XK_Tab, 9},           {XK_ISO_Left_Tab, 9},   {XK_Return, 13},
    {XK_Pause, 19},         {XK_Caps_Lock, 20},    {XK_Escape, 27},        {XK_space, 32},
    {XK_Prior, 33},         {XK_Next, 34},         {XK_End, 35},           {XK_Home, 36},
    {XK_Left, 37},          {XK_Up, 38},           {XK_Right, 39},         {XK_Down, 40},
    {XK_Print, 44},         {XK_Insert, 45},       {XK_Delete, 46},        {XK_Menu, 93},
    {XK_KP_Multiply, 106},  {XK_KP_Add, 107},      {XK_KP_Separator, 108}, {XK_KP_Subtract, 109},
    {XK_KP_Decimal, 110},   {XK_KP_Divide, 111},   {XK_KP_Enter, 13},      {XK_Num_Lock, 144},
    {XK_Scroll_Lock, 145},  {XK_Shift_L, 160},     {XK_Shift_R, 161},      {XK_Control_L, 162},
    {XK_Control_R, 163},    {XK_Alt_L, 164},       {XK_Alt_R, 165},        {XK_ISO_Level3_Shift, 165},
    {XK_Super_L, 91},       {XK_Super_R, 92},      {XK_semicolon, 186},    {XK_equal, 187},
    {XK_comma, 188},        {XK_minus, 189},       {XK_period, 190},       {XK_slash, 191},
    {XK_grave, 192},        {XK_bracketleft, 219}, {XK_backslash, 220},    {XK_bracketright, 221},
    {XK_apostrophe, 222},
}};

}  // namespace

std::optional<std::uint32_t> vk_for_keysym(std::uint32_t keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return keysym - XK_a + 'A';
  if (keysym >= XK_A && keysym <= XK_Z) return keysym;
  if (keysym >= XK_0 && keysym <= XK_9) return keysym;
  if (keysym >= XK_F1 && keysym <= XK_F12) return keysym - XK_F1 + 112;
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return keysym - XK_KP_0 + 96;
  for (const auto& e : kKeys)
    if (e.keysym == keysym) return e.vk;
  return std::nullopt;
}

std::optional<std::uint32_t> us_position_vk(std::string_view key_name) {
  // The rows of a US keyboard, left to right, from the digit row down.
  struct Row {
    std::string_view prefix;
    std::string_view codes;  // one letter or digit per key; lower-case letters stand for the punctuation below
  };
  static constexpr std::array<std::uint32_t, 12> kPunctuation = {189, 187, 219, 221, 186, 222, 188, 190, 191, 192, 220, 226};
  // a: minus, b: equal, c: [, d: ], e: ;, f: ', g: comma, h: period, i: slash
  static constexpr std::array<Row, 4> kRows = {{{"AE", "1234567890ab"}, {"AD", "QWERTYUIOPcd"},
                                                {"AC", "ASDFGHJKLef"}, {"AB", "ZXCVBNMghi"}}};
  if (key_name == "TLDE") return 192;
  if (key_name == "BKSL" || key_name == "AC12") return 220;
  if (key_name == "LSGT") return 226;
  if (key_name.size() != 4 || key_name[2] < '0' || key_name[2] > '9' || key_name[3] < '0' || key_name[3] > '9')
    return std::nullopt;
  const auto index = static_cast<std::size_t>((key_name[2] - '0') * 10 + (key_name[3] - '0'));
  for (const auto& row : kRows) {
    if (key_name.substr(0, 2) != row.prefix || index == 0 || index > row.codes.size()) continue;
    const char c = row.codes[index - 1];
    if (c >= 'a' && c <= 'i') return kPunctuation[static_cast<std::size_t>(c - 'a')];
    return static_cast<std::uint32_t>(c);
  }
  return std::nullopt;
}

namespace {

// The code of a Latin letter or digit keysym; nullopt for the rest.
std::optional<std::uint32_t> letter_or_digit(std::uint32_t keysym) {
  if ((keysym >= XK_a && keysym <= XK_z) || (keysym >= XK_A && keysym <= XK_Z) || (keysym >= XK_0 && keysym <= XK_9))
    return vk_for_keysym(keysym);
  return std::nullopt;
}

}  // namespace

std::vector<std::uint32_t> vks_for_layout(const std::vector<KeySymbols>& keys) {
  std::vector<std::uint32_t> out(keys.size(), 0);
  std::vector<bool> decided(keys.size(), false);
  std::bitset<256> carried;  // letters and digits some key carries
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto code = letter_or_digit(keys[i].level1);
    if (!code) code = letter_or_digit(keys[i].level2);
    if (!code) continue;
    out[i] = *code;
    decided[i] = true;
    carried.set(*code);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (decided[i]) continue;
    const auto us = us_position_vk(keys[i].name);
    if (us && !carried.test(*us)) {
      out[i] = *us;
      continue;
    }
    out[i] = vk_for_keysym(keys[i].level1).value_or(0);
  }
  return out;
}

std::optional<std::uint32_t> vk_for_button(std::uint32_t button) {
  switch (button) {
    case 2: return 4;
    case 8: return 5;
    case 9: return 6;
    default: return std::nullopt;
  }
}

}  // namespace kavo::platform::x11
