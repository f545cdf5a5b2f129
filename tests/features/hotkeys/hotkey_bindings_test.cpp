#include "features/hotkeys/hotkey_bindings.hpp"

#include <gtest/gtest.h>

#include "util/json.hpp"

namespace kavo::hotkeys {
namespace {

using util::Json;

Json doc(const char* text) { return *util::parse_strict(text); }

TEST(HotkeyBindings, DefaultsAndTheirJsonInFieldOrder) {
  const HotkeyBindings d;
  EXPECT_EQ(d.ask_combo, "Ctrl+Space");
  EXPECT_EQ(d.stop_combo, "Ctrl+Tab");
  EXPECT_EQ(d.cycle_combo, "Alt+KeyB");
  EXPECT_EQ(util::write_compact(to_json(d)), R"({"ask_combo":"Ctrl+Space","stop_combo":"Ctrl+Tab","cycle_combo":"Alt+KeyB"})");
}

TEST(HotkeyBindings, ReadsObjectsAndArraysOfThreeTexts) {
  struct Case {
    const char* name;
    const char* json;
    HotkeyBindings expected;
  };
  const Case cases[] = {
      {"object", R"({"ask_combo":"F1","stop_combo":"F2","cycle_combo":"F3"})", {"F1", "F2", "F3"}},
      {"any key order", R"({"cycle_combo":"c","ask_combo":"a","stop_combo":"s"})", {"a", "s", "c"}},
      {"unknown keys ignored", R"({"ask_combo":"a","x":1,"stop_combo":"s","cycle_combo":"c","y":null})",
       {"a", "s", "c"}},
      {"texts verbatim, not parsed", R"({"ask_combo":" ctrl + space ","stop_combo":"","cycle_combo":"+"})",
       {" ctrl + space ", "", "+"}},
      {"array", R"(["Ctrl+Space","Ctrl+Tab","Alt+KeyB"])", {}},
  };
  for (const auto& c : cases) {
    auto read = read_hotkey_bindings(doc(c.json));
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.name;
  }
}

TEST(HotkeyBindings, RefusalsInTheArgumentWording) {
  struct Case {
    const char* name;
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {"missing ask", R"({"stop_combo":"s","cycle_combo":"c"})", "missing field `ask_combo`"},
      {"missing cycle", R"({"ask_combo":"a","stop_combo":"s"})", "missing field `cycle_combo`"},
      {"empty object", R"({})", "missing field `ask_combo`"},
      // Values are read in document order, before the missing ones are named.
      {"number", R"({"stop_combo":5})", "invalid type: integer `5`, expected a string"},
      {"null", R"({"ask_combo":"a","stop_combo":"s","cycle_combo":null})", "invalid type: null, expected a string"},
      {"short array", R"(["a","b"])", "invalid length 2, expected struct HotkeyBindings with 3 elements"},
      {"empty array", R"([])", "invalid length 0, expected struct HotkeyBindings with 3 elements"},
      {"long array", R"(["a","b","c","d"])", "invalid length 4, expected fewer elements in array"},
      {"array element", R"(["a",true,"c"])", "invalid type: boolean `true`, expected a string"},
      {"element before length", R"([1])", "invalid type: integer `1`, expected a string"},
      {"string", R"("Ctrl+Space")", "invalid type: string \"Ctrl+Space\", expected struct HotkeyBindings"},
      {"null document", R"(null)", "invalid type: null, expected struct HotkeyBindings"},
  };
  for (const auto& c : cases) {
    auto read = read_hotkey_bindings(doc(c.json));
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace kavo::hotkeys
