/*
 * Feeds scripted key sequences to the hotkey matcher and checks what it answers for each key and
 * which events it leaves in a channel. Each sequence starts from a fresh Harness, whose
 * HotkeyState writes to the harness's own channel, so nothing held in one sequence leaks into the
 * next. Time is a plain number handed in with the key, so the 30-second capture limit is tested
 * without a clock or waiting. Later tests go through handle_input_event with a fake hook that can
 * be asked which modifiers are down, and through withhold_in_our_window, which answers for a key
 * without sending anything.
 */
#include "features/hotkeys/hotkey_matcher.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_input_hook.hpp"

namespace kavo::hotkeys {
namespace {

using Kind = HotkeyEvent::Kind;

// Virtual-key codes as the hook reports them.
constexpr std::uint32_t kShiftL = 160, kCtrlL = 162, kCtrlR = 163, kAltL = 164, kAltR = 165, kSuperL = 91,
                        kSuperR = 92, kSpace = 32, kTab = 9, kKeyB = 66, kKeyK = 75, kF5 = 116, kEscape = 27,
                        kNumpad1 = 97, kMouse3 = 4, kMouse4 = 5;

// A step without a time happens at 1000, the same moment at which the capture tests arm the state,
// so it falls inside the capture window.
struct Step {
  std::uint32_t code;
  bool down;
  bool up;
  bool swallow;             // what the matcher answers
  std::uint64_t now = 1000;  // monotonic ms
};
Step dn(std::uint32_t code, bool swallow, std::uint64_t now = 1000) { return {code, true, false, swallow, now}; }
Step up(std::uint32_t code, bool swallow, std::uint64_t now = 1000) { return {code, false, true, swallow, now}; }

// The bindings' events carry an empty text; a Capture event carries the combination that was
// pressed.
const HotkeyEvent kAsk{Kind::AskDown, {}};
const HotkeyEvent kStop{Kind::Stop, {}};
const HotkeyEvent kCycle{Kind::Cycle, {}};
HotkeyEvent captured(std::string combo) { return {Kind::Capture, std::move(combo)}; }

// The parse result is dereferenced unchecked, so the text must be one that parses. Refused texts
// are tested through start_hotkey_bridge instead.
ParsedCombo combo(const char* text) { return *parse_combo(text); }

// A state over its own channel; `feed` is the hook's path without the server check.
struct Harness {
  // The order of the members matters: the channel needs the executor of ctx, and state is given
  // the channel. Nothing here runs ctx, since sent() polls with try_receive.
  boost::asio::io_context ctx;
  HotkeyChannel channel = HotkeyChannel::unbounded(ctx.get_executor());
  HotkeyState state;

  explicit Harness(const char* ask = "Ctrl+Space", const char* stop = "Ctrl+Tab", const char* cycle = "Alt+KeyB")
      : state(channel, combo(ask), combo(stop), combo(cycle)) {}

  // Tracking comes before matching, so live_modifiers is up to date when the matcher sees the
  // code. Modifier codes go to both calls: the matcher needs them too, because capture mode
  // collects its own set in capture_modifiers.
  bool feed(const Step& s) {
    if (is_modifier_key(s.code)) track_live_modifier(state, s.code, s.down, s.up);
    return match_hotkey_event(state, s.code, s.down, s.up, s.now);
  }
  std::vector<HotkeyEvent> sent() {
    // Empties the channel, so a second call returns just what was sent since the first.
    std::vector<HotkeyEvent> out;
    while (auto e = channel.try_receive()) out.push_back(std::move(*e));
    return out;
  }
};

// The two texts come last so that a row can leave them out; cycle can't be set per row and stays
// at Alt+KeyB.
struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<HotkeyEvent> sent;
  const char* ask = "Ctrl+Space";
  const char* stop = "Ctrl+Tab";
};

void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.ask, c.stop);
    // The answer is checked at each step, while the events are compared once at the end, in order
    // and number. A surplus event from an auto-repeat therefore fails the row even if all answers
    // were right.
    for (std::size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(h.feed(c.steps[i]), c.steps[i].swallow) << "step " << i;
    EXPECT_EQ(h.sent(), c.sent);
  }
}

TEST(MatchHotkeyEvent, NormalModeSequences) {
  // Modifier keys are answered with false, while a matched key is swallowed from its down through
  // its repeats to its up, even if Ctrl went up before it. Ctrl is one flag for both sides: with
  // left and right down, releasing the right one clears it, so the next Space does not match
  // although the left one is still held.
  run_cases({
      {"ctrl+space", {dn(kCtrlL, false), dn(kSpace, true), up(kSpace, true), up(kCtrlL, false)}, {kAsk}},
      {"extra modifiers do not matter", {dn(kCtrlL, false), dn(kShiftL, false), dn(kSpace, true)}, {kAsk}},
      {"the modifier must be down first", {dn(kSpace, false), dn(kCtrlL, false), up(kSpace, false)}, {}},
      {"auto-repeat sends one event", {dn(kCtrlL, false), dn(kSpace, true), dn(kSpace, true), dn(kSpace, true),
                                        up(kSpace, true)}, {kAsk}},
      {"a second press sends again", {dn(kCtrlL, false), dn(kSpace, true), up(kSpace, true), dn(kSpace, true)},
       {kAsk, kAsk}},
      {"ctrl released first: the key's up ends it",
       {dn(kCtrlL, false), dn(kSpace, true), up(kCtrlL, false), up(kSpace, true)}, {kAsk}},
      {"right control counts as ctrl", {dn(kCtrlR, false), dn(kSpace, true)}, {kAsk}},
      {"releasing one of two control keys clears ctrl",
       {dn(kCtrlL, false), dn(kCtrlR, false), up(kCtrlR, false), dn(kSpace, false)}, {}},
      {"an up that was not held", {up(kSpace, false)}, {}},
      {"neither down nor up", {dn(kCtrlL, false), {kSpace, false, false, false}}, {}},
      {"stop and cycle", {dn(kCtrlL, false), dn(kTab, true), up(kTab, true), up(kCtrlL, false), dn(kAltR, false),
                          dn(kKeyB, true), dn(kKeyB, true)}, {kStop, kCycle}},
      {"left alt for cycle", {dn(kAltL, false), dn(kKeyB, true)}, {kCycle}},
      {"meta is either windows key", {dn(kSuperR, false), dn(kKeyK, true), up(kKeyK, true), up(kSuperR, false),
                                      dn(kSuperL, false), dn(kKeyK, true)}, {kAsk, kAsk}, "Meta+KeyK"},
      {"middle button", {dn(kMouse3, true), up(kMouse3, true), up(kMouse3, false)}, {kAsk}, "Mouse3"},
      {"two bindings on one key, in order", {dn(kCtrlL, false), dn(kSpace, true)}, {kAsk, kStop}, "Space",
       "Ctrl+Space"},
      {"only the key-only binding without ctrl", {dn(kSpace, true)}, {kAsk}, "Space", "Ctrl+Space"},
      {"repeated modifier in the text", {dn(kCtrlR, false), dn(kSpace, true)}, {kAsk}, "Ctrl+Ctrl+Space"},
  });
}

TEST(MatchHotkeyEvent, CaptureModeSequences) {
  struct CaptureCase {
    const char* name;
    // Puts the state into a condition that already exists when capture begins, such as a held
    // Ctrl.
    std::vector<Step> before;  // fed before capture mode starts at 1000
    std::vector<Step> steps;
    std::vector<HotkeyEvent> sent;
  };
  // Capture swallows ups, bare modifiers and keys without a name as well, though none of these
  // sends an event. Armed at 1000 for 30000 ms, it still holds at 30999 and is over at 31000,
  // where Ctrl passes again and Space matches the ask binding.
  const std::vector<CaptureCase> cases = {
      {"modifiers then a key", {}, {dn(kCtrlL, true), dn(kShiftL, true), dn(kKeyK, true)},
       {captured("Ctrl+Shift+KeyK")}},
      {"escape ignores the modifiers", {}, {dn(kCtrlL, true), dn(kEscape, true)}, {captured("Escape")}},
      {"a key without a name sends nothing", {}, {dn(kNumpad1, true), up(kNumpad1, true)}, {}},
      {"releases and modifiers alone send nothing", {}, {dn(kAltL, true), up(kAltL, true), up(kKeyK, true)}, {}},
      {"fixed modifier order", {},
       {dn(kSuperL, true), dn(kShiftL, true), dn(kAltR, true), dn(kCtrlR, true), dn(kF5, true)},
       {captured("Ctrl+Alt+Shift+Meta+F5")}},
      {"a released modifier is not in the text", {}, {dn(kCtrlL, true), up(kCtrlL, true), dn(kKeyK, true)},
       {captured("KeyK")}},
      {"capture goes on after a capture", {}, {dn(kKeyK, true), up(kKeyK, true), dn(kF5, true)},
       {captured("KeyK"), captured("F5")}},
      {"mouse buttons are captured", {}, {dn(kMouse4, true), up(kMouse4, true)}, {captured("Mouse4")}},
      {"bindings are not evaluated", {}, {dn(kCtrlL, true), dn(kSpace, true), up(kSpace, true)},
       {captured("Ctrl+Space")}},
      {"a modifier held before capture counts once it goes down again", {dn(kCtrlL, false)},
       {dn(kKeyK, true), dn(kCtrlL, true), dn(kKeyK, true)}, {captured("KeyK"), captured("Ctrl+KeyK")}},
      {"still capturing just before the deadline", {}, {dn(kKeyK, true, 30999)}, {captured("KeyK")}},
      {"the deadline passed: bindings work again", {},
       {dn(kCtrlL, false, 31000), dn(kSpace, true, 31000), dn(kKeyK, false, 40000)}, {kAsk}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    for (const auto& s : c.before) h.feed(s);
    // Arming after the earlier steps is what the row with the held Ctrl relies on: the first KeyK
    // is reported bare, because the text is built from modifiers that went down during capture.
    set_hotkey_capturing(h.state, true, 1000);
    for (std::size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(h.feed(c.steps[i]), c.steps[i].swallow) << "step " << i;
    EXPECT_EQ(h.sent(), c.sent);
  }
}

TEST(SetHotkeyCapturing, ArmsForThirtySecondsEndsOnFalseAndClearsHeldFlags) {
  Harness h;
  h.feed(dn(kCtrlL, false));
  h.feed(dn(kSpace, true));
  ASSERT_TRUE(ask_held(h.state));
  set_hotkey_capturing(h.state, true, 5000);
  // 5000 + 30000 = 35000. The deadline itself is already outside the window, hence true at 34999
  // and false at 35000.
  EXPECT_EQ(h.state.capture_deadline_ms.load(), 35000u);
  EXPECT_TRUE(is_capturing(h.state, 34999));
  EXPECT_FALSE(is_capturing(h.state, 35000));
  // Space has not gone up yet; arming alone drops the flag.
  EXPECT_FALSE(ask_held(h.state));
  // Sets capture_modifiers.shift, so that the check below has something to see cleared.
  h.feed(dn(kShiftL, true, 6000));
  set_hotkey_capturing(h.state, false, 7000);
  // Zero stands for not capturing.
  EXPECT_EQ(h.state.capture_deadline_ms.load(), 0u);
  EXPECT_FALSE(is_capturing(h.state, 7000));
  EXPECT_FALSE(h.state.capture_modifiers.shift);  // cleared by the call
  EXPECT_TRUE(h.state.live_modifiers.ctrl);       // not touched
  // Ctrl is still held: the next Space is a new press.
  EXPECT_TRUE(h.feed(dn(kSpace, true, 7000)));
  // One press from before the capture and one from after it; the Shift pressed in between sent
  // nothing.
  EXPECT_EQ(h.sent(), (std::vector<HotkeyEvent>{kAsk, kAsk}));
}

TEST(ReplaceCombos, TakesEffectAtOnceAndClearsHeldFlags) {
  Harness h;
  h.feed(dn(kCtrlL, false));
  h.feed(dn(kSpace, true));
  // Ctrl is still down, so this matches Ctrl+Tab and both held flags are set when the combos are
  // replaced.
  h.feed(dn(kTab, true));
  replace_combos(h.state, combo("F5"), combo("F6"), combo("F7"));
  EXPECT_FALSE(ask_held(h.state));
  EXPECT_FALSE(h.state.stop_held);
  EXPECT_FALSE(h.feed(up(kSpace, false)));  // no longer a binding's key
  EXPECT_TRUE(h.feed(dn(kF5, true)));
  // Events already in the channel survive the replacement; the last one comes from F5.
  EXPECT_EQ(h.sent(), (std::vector<HotkeyEvent>{kAsk, kStop, kAsk}));
}

TEST(HandleInputEvent, ChecksTheHeldModifiersOnlyWhenABindingWithModifiersWouldMatch) {
  using platform::input::ModifierFlags;
  struct Case {
    const char* name;
    const char* ask;
    // nullopt means that no answer can be had, whereas empty flags are an answer: no modifier is
    // down. The first keeps the match, the second cancels it.
    std::optional<ModifierFlags> server;  // what the input system answers
    std::vector<std::uint32_t> downs;     // keys going down, in order
    int queries;
    std::vector<HotkeyEvent> sent;
  };
  const ModifierFlags ctrl{.ctrl = true};
  // The query confirms a match that the tracked flags have already produced. Ctrl held on the
  // server but unseen by the hook gives no match, and so no query either.
  const std::vector<Case> cases = {
      {"server agrees", "Ctrl+Space", ctrl, {kCtrlL, kSpace}, 1, {kAsk}},
      {"a missed release no longer counts", "Ctrl+Space", ModifierFlags{}, {kCtrlL, kSpace}, 1, {}},
      {"server cannot tell: the tracked state counts", "Ctrl+Space", std::nullopt, {kCtrlL, kSpace}, 1, {kAsk}},
      {"a press the hook did not see does not count", "Ctrl+Space", ctrl, {kSpace}, 0, {}},
      {"no modifiers in the binding: no round trip", "Space", ModifierFlags{}, {kSpace}, 0, {kAsk}},
      {"other keys: no round trip", "Ctrl+Space", ctrl, {kCtrlL, kKeyK, kF5}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.ask);
    platform::fake::FakeInputHook hook;
    hook.set_pressed_modifiers(c.server);
    for (auto code : c.downs) handle_input_event(h.state, hook, {code, true, false}, 1000);
    EXPECT_EQ(hook.modifier_queries(), c.queries);
    EXPECT_EQ(h.sent(), c.sent);
  }
  // The stuck flag is gone for good: a later Space without Ctrl needs no check at all.
  Harness h;
  // The hook denies Ctrl at the first Space, which costs one query, sends nothing and clears the
  // tracked flag. The second Space then fails on the tracked flags, so the count stays at 1.
  platform::fake::FakeInputHook hook;
  hook.set_pressed_modifiers(ModifierFlags{});
  handle_input_event(h.state, hook, {kCtrlL, true, false}, 1000);
  handle_input_event(h.state, hook, {kSpace, true, false}, 1000);
  EXPECT_FALSE(h.state.live_modifiers.ctrl);
  handle_input_event(h.state, hook, {kSpace, true, false}, 1000);
  EXPECT_EQ(hook.modifier_queries(), 1);
  // In capture mode nothing is checked.
  handle_input_event(h.state, hook, {kCtrlL, true, false}, 1000);
  set_hotkey_capturing(h.state, true, 1000);
  handle_input_event(h.state, hook, {kSpace, true, false}, 1000);
  EXPECT_EQ(hook.modifier_queries(), 1);
  // Ctrl went down before capture was armed, so the text is Space without Ctrl.
  EXPECT_EQ(h.sent(), std::vector<HotkeyEvent>{captured("Space")});
}

TEST(HandleInputEvent, ModifiersOfTheKeyboardStateCountAsHeld) {
  using platform::input::InputEvent;
  using platform::input::ModifierFlags;
  struct Case {
    const char* name;
    const char* ask;
    // Unlike the answer to a query, these flags can make a binding match although no modifier key
    // went down through the hook.
    std::optional<ModifierFlags> by_state;  // what the keyboard state says at the key
    std::vector<InputEvent> events;
    std::vector<HotkeyEvent> sent;
  };
  const ModifierFlags ctrl{.ctrl = true}, shift{.shift = true};
  const InputEvent space_down{kSpace, true, false}, space_up{kSpace, false, true};
  const std::vector<Case> cases = {
      {"state only, no key", "Ctrl+Space", ctrl, {space_down}, {kAsk}},
      {"state only, pressed again after the release", "Ctrl+Space", ctrl, {space_down, space_up, space_down},
       {kAsk, kAsk}},
      {"another modifier in the state", "Ctrl+Space", shift, {space_down}, {}},
      {"state and key together", "Ctrl+Shift+Space", shift, {{kCtrlL, true, false}, space_down}, {kAsk}},
      {"nothing in the state", "Ctrl+Space", ModifierFlags{}, {space_down}, {}},
      {"the input system does not tell", "Ctrl+Space", std::nullopt, {space_down}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.ask);
    platform::fake::FakeInputHook hook;
    // The same for all rows, so differences between them come from by_state. In the row with
    // Ctrl+Shift+Space, Shift counts although this answer lacks it.
    hook.set_pressed_modifiers(ModifierFlags{.ctrl = true});
    hook.set_state_modifiers(c.by_state);
    for (const auto& e : c.events) handle_input_event(h.state, hook, e, 1000);
    EXPECT_EQ(h.sent(), c.sent);
  }
}

TEST(WithholdInOurWindow, MatchedDownsTheirRepeatsAndTheirUps) {
  struct Step {
    std::uint32_t code;
    bool down;
    ModifierFlags modifiers;
    bool withheld;
  };
  const ModifierFlags none{}, ctrl{.ctrl = true}, ctrl_shift{.ctrl = true, .shift = true};
  // The modifiers come with the call and not from tracked keys. An up is withheld because its down
  // was, so it needs no modifiers and works once.
  const std::vector<Step> steps = {
      {kSpace, true, none, false},        // typing a space in the page
      {kSpace, false, none, false},
      {kCtrlL, true, none, false},        // modifiers themselves pass
      {kSpace, true, ctrl, true},         // the ask binding
      {kSpace, true, ctrl, true},         // its auto-repeat
      {kSpace, false, none, true},        // its up, whatever the modifiers are then
      {kSpace, false, none, false},       // no second up
      {kSpace, true, ctrl_shift, true},   // extra modifiers do not matter
      {kSpace, false, ctrl_shift, true},
      {kKeyB, true, ctrl, false},         // cycle needs alt
      {kKeyB, true, ModifierFlags{.alt = true}, true},
      {kKeyB, false, none, true},
      {1000, true, ctrl, false},          // beyond the key range
  };
  // One state serves all the rows, so their order matters: the answer to an up depends on the rows
  // before it.
  Harness h;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    EXPECT_EQ(withhold_in_our_window(h.state, s.code, s.down, !s.down, s.modifiers, 1000), s.withheld) << "step " << i;
  }
  // Capture mode: every key, up or down, named or not.
  set_hotkey_capturing(h.state, true, 1000);
  // kNumpad1 has no name and could not be captured, yet it is withheld like the others.
  for (std::uint32_t code : {kKeyK, kCtrlL, kNumpad1, kEscape}) {
    EXPECT_TRUE(withhold_in_our_window(h.state, code, true, false, none, 2000)) << code;
    EXPECT_TRUE(withhold_in_our_window(h.state, code, false, true, none, 2000)) << code;
  }
  EXPECT_FALSE(withhold_in_our_window(h.state, kKeyK, true, false, none, 31000));  // lapsed
  EXPECT_TRUE(h.sent().empty());  // withholding never sends
}

}  // namespace
}  // namespace kavo::hotkeys
