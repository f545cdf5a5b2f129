#include "platform/x11/keysym_map.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

namespace kavo::platform::x11 {
namespace {

TEST(VkForKeysym, KeysOfTheBindingsAndTheModifiers) {
  struct Case {
    unsigned long keysym;
    std::optional<std::uint32_t> vk;
  };
  const Case cases[] = {
      {XK_a, 65u},           {XK_z, 90u},           {XK_A, 65u},
      {XK_0, 48u},           {XK_9, 57u},           {XK_F1, 112u},
      {XK_F12, 123u},        {XK_F13, std::nullopt}, {XK_space, 32u},
      {XK_Tab, 9u},          {XK_ISO_Left_Tab, 9u}, {XK_Return, 13u},
      {XK_BackSpace, 8u},    {XK_Escape, 27u},      {XK_Prior, 33u},
      {XK_Next, 34u},        {XK_End, 35u},         {XK_Home, 36u},
      {XK_Left, 37u},        {XK_Up, 38u},          {XK_Right, 39u},
      {XK_Down, 40u},        {XK_Insert, 45u},      {XK_Delete, 46u},
      {XK_semicolon, 186u},  {XK_equal, 187u},      {XK_comma, 188u},
      {XK_minus, 189u},      {XK_period, 190u},     {XK_slash, 191u},
      {XK_grave, 192u},      {XK_bracketleft, 219u}, {XK_backslash, 220u},
      {XK_bracketright, 221u}, {XK_apostrophe, 222u},
      {XK_Shift_L, 160u},    {XK_Shift_R, 161u},    {XK_Control_L, 162u},
      {XK_Control_R, 163u},  {XK_Alt_L, 164u},      {XK_Alt_R, 165u},
      {XK_ISO_Level3_Shift, 165u}, {XK_Super_L, 91u}, {XK_Super_R, 92u},
      // The keypad: digits and operators have codes without names; its navigation
      // symbols (the keys without Num Lock) have none.
      {XK_KP_1, 97u},        {XK_KP_Add, 107u},     {XK_KP_Home, std::nullopt},
      {XK_KP_Up, std::nullopt}, {XK_exclam, std::nullopt}, {XK_eacute, std::nullopt},
      {XK_VoidSymbol, std::nullopt}, {0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vk_for_keysym(static_cast<std::uint32_t>(c.keysym)), c.vk) << std::hex << c.keysym;
}

// A few keys of each layout, as XKB shows them under `setxkbmap LAYOUT`, and the codes
// Windows gives them: the layout's Latin letter or digit, else the US place.
TEST(VksForLayout, LettersAndDigitsOfTheLayoutElseTheUsPlace) {
  struct Key {
    const char* name;
    std::uint32_t us, fr, de, ru;  // level 1 of each layout (level 2 below)
  };
  struct Level2 {
    std::uint32_t us, fr, de, ru;
  };
  // clang-format off
  const Key keys[] = {
      {"AE01", XK_1, XK_ampersand, XK_1, XK_1},
      {"AE11", XK_minus, XK_parenright, XK_ssharp, XK_minus},
      {"AD01", XK_q, XK_a, XK_q, XK_Cyrillic_shorti},
      {"AD06", XK_y, XK_y, XK_z, XK_Cyrillic_en},
      {"AD11", XK_bracketleft, XK_dead_circumflex, XK_udiaeresis, XK_Cyrillic_ha},
      {"AC01", XK_a, XK_q, XK_a, XK_Cyrillic_ef},
      {"AC10", XK_semicolon, XK_m, XK_odiaeresis, XK_Cyrillic_zhe},
      {"AB01", XK_z, XK_w, XK_y, XK_Cyrillic_ya},
      {"AB05", XK_b, XK_b, XK_b, XK_Cyrillic_i},
      {"AB07", XK_m, XK_comma, XK_m, XK_Cyrillic_softsign},
      {"AB08", XK_comma, XK_semicolon, XK_comma, XK_Cyrillic_be},
      {"AB10", XK_slash, XK_exclam, XK_minus, XK_period},
      {"TLDE", XK_grave, XK_twosuperior, XK_dead_circumflex, XK_Cyrillic_io},
      {"LSGT", XK_less, XK_less, XK_less, XK_slash},
      {"SPCE", XK_space, XK_space, XK_space, XK_space},
      {"FK05", XK_F5, XK_F5, XK_F5, XK_F5},
      {"LCTL", XK_Control_L, XK_Control_L, XK_Control_L, XK_Control_L},
      {"TAB", XK_Tab, XK_Tab, XK_Tab, XK_Tab},
      {"KP1", XK_KP_End, XK_KP_End, XK_KP_End, XK_KP_End},
  };
  const Level2 level2[] = {
      {XK_exclam, XK_1, XK_exclam, XK_exclam},
      {XK_underscore, XK_degree, XK_question, XK_underscore},
      {XK_Q, XK_A, XK_Q, XK_Cyrillic_SHORTI},
      {XK_Y, XK_Y, XK_Z, XK_Cyrillic_EN},
      {XK_braceleft, XK_dead_diaeresis, XK_Udiaeresis, XK_Cyrillic_HA},
      {XK_A, XK_Q, XK_A, XK_Cyrillic_EF},
      {XK_colon, XK_M, XK_Odiaeresis, XK_Cyrillic_ZHE},
      {XK_Z, XK_W, XK_Y, XK_Cyrillic_YA},
      {XK_B, XK_B, XK_B, XK_Cyrillic_I},
      {XK_M, XK_question, XK_M, XK_Cyrillic_SOFTSIGN},
      {XK_less, XK_period, XK_semicolon, XK_Cyrillic_BE},
      {XK_question, XK_section, XK_underscore, XK_comma},
      {XK_asciitilde, XK_asciitilde, XK_degree, XK_Cyrillic_IO},
      {XK_greater, XK_greater, XK_greater, XK_bar},
      {XK_space, XK_space, XK_space, XK_space},
      {XK_F5, XK_F5, XK_F5, XK_F5},
      {XK_Control_L, XK_Control_L, XK_Control_L, XK_Control_L},
      {XK_ISO_Left_Tab, XK_ISO_Left_Tab, XK_ISO_Left_Tab, XK_ISO_Left_Tab},
      {XK_KP_1, XK_KP_1, XK_KP_1, XK_KP_1},
  };
  struct Layout {
    const char* name;
    std::uint32_t Key::*level1;
    std::uint32_t Level2::*level2;
    std::vector<std::uint32_t> codes;
  };
  // AE01 AE11 AD01 AD06 AD11 AC01 AC10 AB01 AB05 AB07 AB08 AB10 TLDE LSGT SPCE FK05 LCTL TAB KP1
  const Layout layouts[] = {
      {"us", &Key::us, &Level2::us, {'1', 189, 'Q', 'Y', 219, 'A', 186, 'Z', 'B', 'M', 188, 191, 192, 226, 32, 116, 162, 9, 0}},
      // The digit on level 2; AZERTY's comma key sits at US M, while M has a key of its own.
      {"fr", &Key::fr, &Level2::fr, {'1', 189, 'A', 'Y', 219, 'Q', 'M', 'W', 'B', 188, 188, 191, 192, 226, 32, 116, 162, 9, 0}},
      {"de", &Key::de, &Level2::de, {'1', 189, 'Q', 'Z', 219, 'A', 186, 'Y', 'B', 'M', 188, 191, 192, 226, 32, 116, 162, 9, 0}},
      // No Latin letters: every letter key keeps its US place.
      {"ru", &Key::ru, &Level2::ru, {'1', 189, 'Q', 'Y', 219, 'A', 186, 'Z', 'B', 'M', 188, 191, 192, 226, 32, 116, 162, 9, 0}},
  };
  // clang-format on
  for (const auto& layout : layouts) {
    std::vector<KeySymbols> symbols;
    for (std::size_t i = 0; i < std::size(keys); ++i)
      symbols.push_back({keys[i].name, keys[i].*layout.level1, level2[i].*layout.level2});
    const auto codes = vks_for_layout(symbols);
    ASSERT_EQ(codes.size(), layout.codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i)
      EXPECT_EQ(codes[i], layout.codes[i]) << layout.name << " " << keys[i].name;
  }
}

TEST(UsPositionVk, TheLetterDigitAndPunctuationRows) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"AE01", '1'}, {"AE10", '0'}, {"AE11", 189u}, {"AE12", 187u}, {"AE13", std::nullopt},
      {"AD01", 'Q'}, {"AD10", 'P'}, {"AD11", 219u}, {"AD12", 221u}, {"AC01", 'A'},
      {"AC09", 'L'}, {"AC10", 186u}, {"AC11", 222u}, {"AB01", 'Z'}, {"AB07", 'M'},
      {"AB08", 188u}, {"AB09", 190u}, {"AB10", 191u}, {"AB11", std::nullopt}, {"TLDE", 192u},
      {"BKSL", 220u}, {"LSGT", 226u}, {"AE00", std::nullopt}, {"SPCE", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [name, vk] : cases) EXPECT_EQ(us_position_vk(name), vk) << name;
}

TEST(VkForButton, MiddleAndTheTwoExtraButtonsOnly) {
  EXPECT_EQ(vk_for_button(2), 4u);
  EXPECT_EQ(vk_for_button(8), 5u);
  EXPECT_EQ(vk_for_button(9), 6u);
  for (std::uint32_t b : {0u, 1u, 3u, 4u, 5u, 6u, 7u, 10u})  // left, right, the wheel
    EXPECT_FALSE(vk_for_button(b)) << b;
}

}  // namespace
}  // namespace kavo::platform::x11
