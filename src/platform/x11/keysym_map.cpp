#include "platform/x11/keysym_map.hpp"

#include <X11/keysym.h>

#include <array>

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

std::optional<std::uint32_t> vk_for_button(std::uint32_t button) {
  switch (button) {
    case 2: return 4;
    case 8: return 5;
    case 9: return 6;
    default: return std::nullopt;
  }
}

}  // namespace kavo::platform::x11
