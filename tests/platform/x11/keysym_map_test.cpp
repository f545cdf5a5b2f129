#include "platform/x11/keysym_map.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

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

TEST(VkForButton, MiddleAndTheTwoExtraButtonsOnly) {
  EXPECT_EQ(vk_for_button(2), 4u);
  EXPECT_EQ(vk_for_button(8), 5u);
  EXPECT_EQ(vk_for_button(9), 6u);
  for (std::uint32_t b : {0u, 1u, 3u, 4u, 5u, 6u, 7u, 10u})  // left, right, the wheel
    EXPECT_FALSE(vk_for_button(b)) << b;
}

}  // namespace
}  // namespace kavo::platform::x11
