// The X11 hook against a real X server (Xvfb): keys and buttons injected with XTest
// arrive on the hook thread as virtual-key codes.
#include "platform/x11/x11_input_hook.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/xvfb.hpp"

// Last: Xlib's macros would break the headers above.
#include "support/xkb_keys.hpp"
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace kavo::platform::x11 {
namespace {

using input::InputEvent;
using input::ModifierFlags;
using kavo::test::keycode_named;

std::string show(const std::vector<InputEvent>& events) {
  std::string out;
  for (const auto& e : events) out += std::to_string(e.code) + (e.down ? "v " : "^ ");
  return out;
}

// Events as the handler saw them, and what it asked the server on the hook thread.
struct Seen {
  std::mutex mutex;
  std::vector<InputEvent> events;
  std::vector<std::optional<ModifierFlags>> modifiers_at_space;
  std::vector<std::optional<ModifierFlags>> state_at_space;

  std::vector<InputEvent> copy() {
    std::lock_guard lock(mutex);
    return events;
  }
};

class X11Hook : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.start()) << "Xvfb did not start";
    inject = XOpenDisplay(xvfb.display.c_str());
    ASSERT_NE(inject, nullptr);
  }
  void TearDown() override {
    hook.reset();
    if (inject) XCloseDisplay(inject);
  }

  void start_hook() {
    hook = std::make_unique<X11InputHook>(xvfb.display);
    auto installed = hook->start([this](const InputEvent& e) {
      std::optional<ModifierFlags> mods, state;
      if (e.code == 32 && e.down) {
        if (before_query) before_query();
        mods = hook->pressed_modifiers();
        state = hook->state_modifiers();
      }
      std::lock_guard lock(seen.mutex);
      seen.events.push_back(e);
      if (e.code == 32 && e.down) {
        seen.modifiers_at_space.push_back(mods);
        seen.state_at_space.push_back(state);
      }
    });
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(installed->mouse_buttons);
  }
  unsigned keycode(KeySym sym) { return XKeysymToKeycode(inject, sym); }
  void key(KeySym sym, bool down) {
    const unsigned kc = keycode(sym);
    ASSERT_NE(kc, 0u) << "no key for keysym " << sym;
    XTestFakeKeyEvent(inject, kc, down ? True : False, CurrentTime);
    XSync(inject, False);
  }
  void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
  }
  void button(unsigned b) {
    XTestFakeButtonEvent(inject, b, True, CurrentTime);
    XTestFakeButtonEvent(inject, b, False, CurrentTime);
    XSync(inject, False);
  }
  // Waits until the handler has seen F12 come up (the end of what a test injected).
  std::vector<InputEvent> until_f12() {
    tap(XK_F12);
    test::eventually([&] {
      auto e = seen.copy();
      return !e.empty() && e.back() == InputEvent{123, false, true};
    });
    auto e = seen.copy();
    if (e.size() >= 2) e.resize(e.size() - 2);
    return e;
  }

  test::Xvfb xvfb;
  Display* inject = nullptr;
  std::function<void()> before_query;  // on the hook thread, before it asks the server
  Seen seen;
  std::unique_ptr<X11InputHook> hook;
};

TEST_F(X11Hook, KeysAndButtonsOfTheWholeDisplayArriveAsVirtualKeys) {
  start_hook();
  struct Tap {
    KeySym sym;
    std::uint32_t vk;
  };
  const Tap taps[] = {{XK_Control_L, 162}, {XK_Control_R, 163}, {XK_Shift_L, 160}, {XK_Shift_R, 161},
                      {XK_Alt_L, 164},     {XK_Super_L, 91},    {XK_space, 32},    {XK_a, 65},
                      {XK_z, 90},          {XK_1, 49},          {XK_F1, 112},      {XK_Escape, 27},
                      {XK_Tab, 9},         {XK_Return, 13},     {XK_comma, 188},   {XK_apostrophe, 222},
                      {XK_Left, 37},       {XK_Next, 34}};
  std::vector<InputEvent> expected;
  for (const auto& t : taps) {
    tap(t.sym);
    expected.push_back({t.vk, true, false});
    expected.push_back({t.vk, false, true});
  }
  // The keypad's 1 without Num Lock has no code: nothing arrives.
  tap(XK_KP_1);
  // Middle, back and forward buttons; left, right and the wheel are not reported.
  for (unsigned b : {1u, 2u, 3u, 4u, 5u, 8u, 9u}) button(b);
  for (std::uint32_t vk : {4u, 5u, 6u}) {
    expected.push_back({vk, true, false});
    expected.push_back({vk, false, true});
  }
  const auto got = until_f12();
  EXPECT_EQ(got, expected) << show(got);
}

TEST_F(X11Hook, HeldModifiersAreTheServersAtTheEventAndHardwareKeysMapLikeTheHook) {
  EXPECT_FALSE(X11InputHook(xvfb.display).code_for_hardware_key(keycode(XK_space)));  // before start
  // The hook asks at the first space only once the keys are up again on the server: the
  // answer is still the state at each space.
  std::promise<void> released;
  std::shared_future<void> up = released.get_future().share();
  before_query = [up] { up.wait(); };
  start_hook();
  key(XK_Control_R, true);
  key(XK_Super_L, true);
  tap(XK_space);
  key(XK_Control_R, false);
  key(XK_Super_L, false);
  tap(XK_space);
  released.set_value();
  until_f12();
  {
    std::lock_guard lock(seen.mutex);
    ASSERT_EQ(seen.modifiers_at_space.size(), 2u);
    EXPECT_EQ(seen.modifiers_at_space[0], (ModifierFlags{.ctrl = true, .meta = true}));
    EXPECT_EQ(seen.modifiers_at_space[1], ModifierFlags{});
  }
  EXPECT_EQ(hook->code_for_hardware_key(keycode(XK_space)), 32u);
  EXPECT_EQ(hook->code_for_hardware_key(keycode(XK_b)), 66u);
  EXPECT_EQ(hook->code_for_hardware_key(keycode(XK_Control_R)), 163u);
  EXPECT_FALSE(hook->code_for_hardware_key(keycode(XK_KP_1)));
  EXPECT_FALSE(hook->code_for_hardware_key(300));
}

// A virtual keyboard sets modifiers as keyboard state, no key goes down: the state at
// each key is the one in force when it was sent, even when the hook handles it later.
TEST_F(X11Hook, ModifiersSetAsStateOnlyAreTheStateAtEachKey) {
  std::promise<void> sent;
  std::shared_future<void> all_sent = sent.get_future().share();
  before_query = [all_sent] { all_sent.wait(); };
  start_hook();
  const auto lock_mods = [&](unsigned mask, unsigned values) {
    ASSERT_TRUE(XkbLockModifiers(inject, XkbUseCoreKbd, mask, values));
    XSync(inject, False);
  };
  lock_mods(ControlMask | Mod4Mask, ControlMask | Mod4Mask);
  tap(XK_space);
  lock_mods(ControlMask | Mod4Mask, 0);
  lock_mods(Mod1Mask | ShiftMask, Mod1Mask | ShiftMask);
  tap(XK_space);
  lock_mods(Mod1Mask | ShiftMask, 0);
  tap(XK_space);
  sent.set_value();
  until_f12();
  std::lock_guard lock(seen.mutex);
  const std::vector<std::optional<ModifierFlags>> expected = {
      ModifierFlags{.ctrl = true, .meta = true}, ModifierFlags{.alt = true, .shift = true}, ModifierFlags{}};
  EXPECT_EQ(seen.state_at_space, expected);
  // No key went down: the pressed keys say nothing is held.
  for (const auto& m : seen.modifiers_at_space) EXPECT_EQ(m, ModifierFlags{});
}

TEST_F(X11Hook, AChangedKeyboardMappingIsFollowed) {
  start_hook();
  const unsigned kc = keycode(XK_a);
  KeySym now_b[] = {XK_b, XK_B};
  XChangeKeyboardMapping(inject, static_cast<int>(kc), 2, now_b, 1);
  XSync(inject, False);
  XTestFakeKeyEvent(inject, kc, True, CurrentTime);
  XTestFakeKeyEvent(inject, kc, False, CurrentTime);
  XSync(inject, False);
  EXPECT_EQ(until_f12(), (std::vector<InputEvent>{{66, true, false}, {66, false, true}}));
  EXPECT_EQ(hook->code_for_hardware_key(kc), 66u);
}


// setxkbmap while the hook runs: each key reports the code Windows gives it under the new
// layout, and so does a switch of the layout group.
TEST_F(X11Hook, KeysFollowTheLayoutAndItsGroup) {
  start_hook();
  const char* const names[] = {"AD01", "AE01", "AB05", "AB07", "AC10"};
  struct Case {
    std::vector<std::string> setxkbmap;
    int group;  // locked after the layout is set
    std::vector<std::uint32_t> codes;  // of the keys named above
  };
  const Case cases[] = {
      {{"fr"}, 0, {'A', '1', 'B', 188, 'M'}},
      {{"de"}, 0, {'Q', '1', 'B', 'M', 186}},
      {{"ru"}, 0, {'Q', '1', 'B', 'M', 186}},
      {{"us"}, 0, {'Q', '1', 'B', 'M', 186}},
      {{"-layout", "fr,us"}, 0, {'A', '1', 'B', 188, 'M'}},
      {{"-layout", "fr,us"}, 1, {'Q', '1', 'B', 'M', 186}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"setxkbmap", "-display", xvfb.display};
    argv.insert(argv.end(), c.setxkbmap.begin(), c.setxkbmap.end());
    ASSERT_TRUE(test::output_of(argv, {})) << c.setxkbmap.back();
    if (c.group != 0) {
      XkbLockGroup(inject, XkbUseCoreKbd, static_cast<unsigned>(c.group));
      XSync(inject, False);
    }
    const unsigned first = keycode_named(inject, names[0]);
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(test::eventually([&] { return hook->code_for_hardware_key(first) == c.codes[0]; }))
        << c.setxkbmap.back() << " group " << c.group;
    {
      std::lock_guard lock(seen.mutex);
      seen.events.clear();
    }
    std::vector<InputEvent> expected;
    for (std::size_t i = 0; i < std::size(names); ++i) {
      const unsigned kc = keycode_named(inject, names[i]);
      ASSERT_NE(kc, 0u) << names[i];
      EXPECT_EQ(hook->code_for_hardware_key(kc), c.codes[i]) << c.setxkbmap.back() << " " << names[i];
      XTestFakeKeyEvent(inject, kc, True, CurrentTime);
      XTestFakeKeyEvent(inject, kc, False, CurrentTime);
      XSync(inject, False);
      expected.push_back({c.codes[i], true, false});
      expected.push_back({c.codes[i], false, true});
    }
    const auto got = until_f12();
    EXPECT_EQ(got, expected) << c.setxkbmap.back() << " group " << c.group << ": " << show(got);
    XkbLockGroup(inject, XkbUseCoreKbd, 0);
    XSync(inject, False);
  }
}

TEST_F(X11Hook, StartRefusalsLeaveNothingRunning) {
  X11InputHook nowhere(":65534");
  auto r = nowhere.start([](const InputEvent&) {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot open display :65534");

  start_hook();
  auto again = hook->start([](const InputEvent&) {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "input hook already started");
}

}  // namespace
}  // namespace kavo::platform::x11
