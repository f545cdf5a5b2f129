#include "features/hotkeys/combo_parser.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kavo::hotkeys {
namespace {

TEST(ParseCombo, ModifiersInTextOrderAndTheKey) {
  struct Case {
    std::string text;
    std::vector<std::uint32_t> modifiers;
    std::uint32_t key;
  };
  const Case cases[] = {
      {"Ctrl+Space", {17}, 32},
      {"Ctrl+Shift+Space", {17, 16}, 32},
      {"Shift+Ctrl+KeyA", {16, 17}, 65},
      {"KeyA", {}, 65},
      {"Ctrl+Ctrl+Space", {17, 17}, 32},
      {"Alt+KeyB", {18}, 66},
      {"Meta+Alt+Shift+Ctrl+F12", {91, 18, 16, 17}, 123},
      {"Ctrl+Tab", {17}, 9},
      {"Mouse3", {}, 4},
      {"Shift+Mouse5", {16}, 6},
      {"Digit0", {}, 48},
      {"Alt+Digit9", {18}, 57},
      {"KeyZ", {}, 90},
      {"Quote", {}, 222},
  };
  for (const auto& c : cases) {
    auto parsed = parse_combo(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().text();
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
  }
}

TEST(ParseCombo, RefusalsNameThePieceThatFailed) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      // The key is looked up first, and names are case-sensitive.
      {"ctrl+space", "platform error: unknown key code: space"},
      {"Ctrl+space", "platform error: unknown key code: space"},
      {"Control+KeyA", "platform error: unknown modifier: Control"},
      {" Ctrl+KeyA", "platform error: unknown modifier:  Ctrl"},
      {"Ctrl+", "platform error: unknown key code: "},
      {"", "platform error: unknown key code: "},
      {"+", "platform error: unknown key code: "},
      {"+Space", "platform error: unknown modifier: "},
      {"Ctrl++Space", "platform error: unknown modifier: "},
      {"Keya", "platform error: unknown key code: Keya"},
      {"KeyAB", "platform error: unknown key code: KeyAB"},
      {"Digit10", "platform error: unknown key code: Digit10"},
      {"F13", "platform error: unknown key code: F13"},
      {"F0", "platform error: unknown key code: F0"},
      {"Mouse1", "platform error: unknown key code: Mouse1"},
      {"Escape", "platform error: unknown key code: Escape"},
      {"Shift+Ctrl", "platform error: unknown key code: Ctrl"},
      {"Space ", "platform error: unknown key code: Space "},
      {"Hyper+Space", "platform error: unknown modifier: Hyper"},
      {"Ctrl+Meta+Win+Space", "platform error: unknown modifier: Win"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_combo(c.text);
    ASSERT_FALSE(parsed) << "'" << c.text << "' parsed";
    EXPECT_EQ(parsed.error().kind, HotkeyError::Kind::Platform);
    EXPECT_EQ(parsed.error().text(), c.error) << "'" << c.text << "'";
  }
}

TEST(HotkeyError, DisplayTexts) {
  using K = HotkeyError::Kind;
  EXPECT_EQ((HotkeyError{K::AlreadyRegistered, "Ctrl+Space"}).text(), "hotkey already registered: Ctrl+Space");
  EXPECT_EQ((HotkeyError{K::NotFound, "x"}).text(), "hotkey not found: x");
  EXPECT_EQ((HotkeyError{K::RegistrationFailed, "x"}).text(), "registration failed: x");
  EXPECT_EQ((HotkeyError{K::Platform, "x"}).text(), "platform error: x");
}

// The same 76 names both ways: every code below 256 with a name parses back to itself.
TEST(KeyNameForVk, NamesAreTheParsersKeysBothWays) {
  std::set<std::string> names;
  for (std::uint32_t code = 0; code < 256; ++code) {
    const auto name = key_name_for_vk(code);
    if (!name) continue;
    names.insert(std::string(*name));
    auto parsed = parse_combo(*name);
    ASSERT_TRUE(parsed) << *name;
    EXPECT_EQ(parsed->key, code) << *name;
    EXPECT_TRUE(parsed->modifiers.empty());
  }
  EXPECT_EQ(names.size(), 76u);
  for (const char* expected : {"KeyA", "KeyZ", "Digit0", "Digit9", "F1", "F12", "Mouse3", "Mouse4", "Mouse5",
                               "Backspace", "Tab", "Enter", "Space", "PageUp", "PageDown", "End", "Home",
                               "ArrowLeft", "ArrowUp", "ArrowRight", "ArrowDown", "Insert", "Delete", "Semicolon",
                               "Equal", "Comma", "Minus", "Period", "Slash", "Backquote", "BracketLeft",
                               "Backslash", "BracketRight", "Quote"})
    EXPECT_TRUE(names.contains(expected)) << expected;
}

TEST(KeyNameForVk, CodesWithoutAName) {
  // Escape, the modifiers (generic, left, right, Windows keys), the left and right mouse
  // buttons, the numeric keypad, F13, out of range.
  for (std::uint32_t code : {0u, 1u, 2u, 3u, 7u, 27u, 16u, 17u, 18u, 91u, 92u, 160u, 161u, 162u, 163u, 164u, 165u,
                             96u, 105u, 106u, 111u, 124u, 64u, 91u, 97u + 256u, 0xFFFFFFFFu})
    EXPECT_FALSE(key_name_for_vk(code)) << code;
}

}  // namespace
}  // namespace kavo::hotkeys
