// dispatch_tool through the real command table, over a provider whose key injector and
// mixer are fakes and whose shell is FakeApp.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "features/windows/action_provider.hpp"
#include "features/windows/tool_dispatcher.hpp"
#include "platform/fake/fake_key_injector.hpp"
#include "platform/fake/fake_mixer.hpp"
#include "platform/shell/command_args.hpp"
#include "support/command_call.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_dir.hpp"

namespace kavo::windows {
namespace {

using platform::fake::FakeApp;
using platform::fake::FakeKeyInjector;
using platform::fake::FakeMixer;
using platform::mixer::Flow;
using util::Json;
using Mutes = std::vector<std::pair<Flow, bool>>;
using Keys = std::vector<std::uint32_t>;
using Lines = std::vector<std::string>;

// The dispatcher's lines with the measured latency replaced by N.
Lines tool_lines(std::vector<std::string> lines) {
  // The $ ties the match to the end of the line, so a similar text inside an action name would be
  // left as it is.
  static const std::regex latency("latency_ms=[0-9]+$");
  Lines out;
  // Lines with another prefix are dropped, so a test can compare the whole list exactly.
  for (auto& l : lines)
    if (l.starts_with("[tool_dispatch] ")) out.push_back(std::regex_replace(l, latency, "latency_ms=N"));
  return out;
}

// A shell, the two devices, the managed provider and the command table.
struct Rig {
  // Member order matters from here on: app needs the path of dir, provider needs app and both
  // devices, and driver needs app. Destruction runs the other way round, so driver goes before
  // app, and dir goes last.
  test::TempDir dir;
  FakeApp app{{"main", "popup", "kavo-browser-pane"}, dir.path()};
  std::shared_ptr<FakeMixer> mixer = std::make_shared<FakeMixer>();
  std::shared_ptr<FakeKeyInjector> keys = std::make_shared<FakeKeyInjector>();
  // The devices are shared with the rig, which lets a test read what was sent to them or make them
  // fail after the provider has been built.
  std::shared_ptr<WindowsActionProvider> provider =
      std::make_shared<WindowsActionProvider>(app, ActionDevices{mixer, keys});
  test::FakeServices fakes;
  // Registering from a member initialiser places the call after provider exists and before driver
  // is built.
  bool managed = app.states().manage(provider);
  test::CommandDriver driver{app, fakes};

  struct Outcome {
    platform::shell::CommandResult result;
    Lines lines;
  };
  Outcome dispatch(const std::string& action, Json params = Json::object()) {
    // Builds a complete body with all three keys. A test that needs a key left out or of the wrong
    // type goes through send instead.
    return send(Json{{"action", action}, {"params", std::move(params)}, {"requestId", "req-1"}});
  }
  Outcome send(Json body) {
    // The capture spans this one call, so an Outcome holds the lines of its own dispatch and none
    // from the set-up.
    test::StderrCapture err;
    auto answer = driver.call("dispatch_tool", std::move(body));
    return {std::move(answer.result), tool_lines(err.lines())};
  }
  std::vector<std::string> popup_calls() { return app.fake_window("popup")->observed().calls; }
};

TEST(DispatchTool, EachActionReachesItsDeviceAndAnswersTrue) {
  struct Case {
    const char* action;
    Json params;
    // The fields from here on are the expected effects. Each is compared even when empty, so a
    // music.next row proves one key press and also that no mute, popup call, event or exit
    // happened.
    Keys keys;
    Mutes mutes;
    std::vector<std::string> popup_calls;
    // nullopt means that no event is sent, whereas Json("") means one event with an empty text as
    // its payload. The row with an empty agent_id relies on that difference.
    std::optional<Json> profile_event;
    // nullopt means that no exit was requested, which differs from the 0 that app.quit expects.
    std::optional<int> exit_code;
  } cases[] = {
      {"music.play", Json::object(), {0xB3}, {}, {}, {}, {}},
      {"music.pause", Json::object(), {0xB3}, {}, {}, {}, {}},
      {"music.next", Json::object(), {0xB0}, {}, {}, {}, {}},
      {"music.prev", Json::object(), {0xB1}, {}, {}, {}, {}},
      {"audio.mute_mic", Json::object(), {}, {{Flow::Capture, true}}, {}, {}, {}},
      {"audio.unmute_mic", Json::object(), {}, {{Flow::Capture, false}}, {}, {}, {}},
      {"popup.show", Json::object(), {}, {}, {"show", "set_focus"}, {}, {}},
      {"popup.hide", Json::object(), {}, {}, {"hide"}, {}, {}},
      {"popup.close", Json::object(), {}, {}, {"close"}, {}, {}},
      {"profile.switch", Json{{"agent_id", "coach-7"}}, {}, {}, {}, Json("coach-7"), {}},
      {"profile.switch", Json{{"agent_id", ""}}, {}, {}, {}, Json(""), {}},
      {"profile.switch", Json::object(), {}, {}, {}, Json("kavo"), {}},
      {"profile.switch", Json{{"agent_id", nullptr}}, {}, {}, {}, Json("kavo"), {}},
      {"profile.switch", Json{{"agent_id", 7}}, {}, {}, {}, Json("kavo"), {}},
      {"profile.switch", Json::array({Json{{"agent_id", "a"}}}), {}, {}, {}, Json("kavo"), {}},
      {"app.quit", Json::object(), {}, {}, {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.params.dump());
    // A new rig for each row, because the fakes record everything they receive and earlier rows
    // would show up in the comparison.
    Rig rig;
    auto out = rig.dispatch(c.action, c.params);
    ASSERT_TRUE(out.result) << out.result.error();
    EXPECT_EQ(*out.result, Json(true));
    // Comparing the full list requires exactly one dispatcher line, so a second line fails the row
    // as well.
    EXPECT_EQ(out.lines, Lines{"[tool_dispatch] ok action=" + std::string(c.action) + " latency_ms=N"});
    EXPECT_EQ(rig.keys->sent(), c.keys);
    EXPECT_EQ(rig.mixer->changes(), c.mutes);
    EXPECT_EQ(rig.popup_calls(), c.popup_calls);
    const auto events = rig.app.events_named(kProfileSwitchEvent);
    if (c.profile_event) {
      // An ASSERT, because the next checks index events[0].
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].target, std::nullopt);  // every window
      EXPECT_EQ(events[0].payload, *c.profile_event);
    } else {
      EXPECT_TRUE(events.empty());
    }
    EXPECT_EQ(rig.app.exit_code(), c.exit_code);
  }
}

TEST(DispatchTool, EveryFailureAnswersFalseWithOneErrLine) {
  struct Case {
    const char* name;
    std::string action;
    // Runs on the fresh rig before the dispatch. Rows whose name is refused by the parser need no
    // broken device and pass nullptr.
    std::function<void(Rig&)> arrange;
    // The text grows layer by layer. "popup window not found" becomes "action execution failed:
    // popup window not found", and then gets "action 'popup.show' failed: " in front. An unknown
    // name carries the parser's text alone.
    std::string error;
  } cases[] = {
      {"empty name", "", nullptr, "unknown action: ''"},
      {"letter case", "Music.Play", nullptr, "unknown action: 'Music.Play'"},
      {"trailing blank", "popup.show ", nullptr, "unknown action: 'popup.show '"},
      {"no action name of its own", "volume.up", nullptr, "unknown action: 'volume.up'"},
      {"key not taken", "music.next", [](Rig& r) { r.keys->fail("cannot open display :9"); },
       "action 'music.next' failed: action execution failed: cannot open display :9"},
      {"mute refused", "audio.mute_mic",
       [](Rig& r) { r.mixer->fail("sound server: Connection refused"); },
       "action 'audio.mute_mic' failed: action execution failed: sound server: Connection refused"},
      {"no overlay", "popup.show", [](Rig& r) { r.app.remove_window("popup"); },
       "action 'popup.show' failed: action execution failed: popup window not found"},
      {"no overlay to hide", "popup.hide", [](Rig& r) { r.app.remove_window("popup"); },
       "action 'popup.hide' failed: action execution failed: popup window not found"},
      {"no overlay to close", "popup.close", [](Rig& r) { r.app.remove_window("popup"); },
       "action 'popup.close' failed: action execution failed: popup window not found"},
      {"show fails", "popup.show", [](Rig& r) { r.app.fake_window("popup")->fail("show", "window is closed"); },
       "action 'popup.show' failed: action execution failed: popup show: window is closed"},
      {"focus fails", "popup.show", [](Rig& r) { r.app.fake_window("popup")->fail("set_focus", "refused"); },
       "action 'popup.show' failed: action execution failed: popup focus: refused"},
      {"hide fails", "popup.hide", [](Rig& r) { r.app.fake_window("popup")->fail("hide", "gone"); },
       "action 'popup.hide' failed: action execution failed: popup hide: gone"},
      {"close fails", "popup.close", [](Rig& r) { r.app.fake_window("popup")->fail("close", "gone"); },
       "action 'popup.close' failed: action execution failed: popup close: gone"},
      {"emit fails", "profile.switch", [](Rig& r) { r.app.set_emit_failure("bad event name"); },
       "action 'profile.switch' failed: action execution failed: profile_switch emit: bad event name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // A std::function made from nullptr is empty, and calling it would throw
    // std::bad_function_call.
    if (c.arrange) c.arrange(rig);
    auto out = rig.dispatch(c.action);
    // A failed action is still a successful command: the caller receives the value false, and the
    // reason appears only in the line on stderr.
    ASSERT_TRUE(out.result) << out.result.error();
    EXPECT_EQ(*out.result, Json(false));
    EXPECT_EQ(out.lines, Lines{"[tool_dispatch] err action=" + c.action + " error=" + c.error + " latency_ms=N"});
    EXPECT_EQ(rig.app.exit_code(), std::nullopt);
  }
}

TEST(DispatchTool, AShownOverlayThatCannotTakeTheFocusStaysShown) {
  Rig rig;
  auto popup = rig.app.fake_window("popup");
  // Hidden first, so that being visible at the end can only come from the dispatch under test.
  ASSERT_TRUE(popup->hide());
  // Only the focus step fails. The show before it is not rolled back, so the overlay ends up
  // visible but not focused while the answer is false.
  popup->fail("set_focus", "refused");
  EXPECT_EQ(*rig.dispatch("popup.show").result, Json(false));
  EXPECT_TRUE(popup->observed().visible);
  EXPECT_FALSE(popup->observed().focused);
}

TEST(DispatchTool, ControlCharactersOfTheNameCannotStartALineOfTheirOwn) {
  Rig rig;
  // Printed raw, the newline would let the rest of the name pass for a line written by [hotkey].
  auto out = rig.dispatch("music.play\n[hotkey] all shortcuts registered\r\x01");
  EXPECT_EQ(*out.result, Json(false));
  // The name occurs twice, as the action field and inside the parser's error, and both copies must
  // be escaped. The real newline becomes a backslash followed by n, so the output stays a single
  // line.
  EXPECT_EQ(out.lines, (Lines{"[tool_dispatch] err action=music.play\\n[hotkey] all shortcuts registered\\r\\x01 "
                              "error=unknown action: 'music.play\\n[hotkey] all shortcuts registered\\r\\x01' "
                              "latency_ms=N"}));
  EXPECT_TRUE(rig.keys->sent().empty());
}

TEST(DispatchTool, ArgumentsAreCheckedByTheDispatcherBeforeAnythingRuns) {
  using platform::shell::invalid_arg_error;
  using platform::shell::missing_key_error;
  struct Case {
    const char* name;
    // The body is sent as it stands, since dispatch would fill in the very keys these rows leave
    // out.
    Json body;
    std::string error;
  } cases[] = {
      {"no params", Json{{"action", "music.play"}}, missing_key_error("dispatch_tool", "params")},
      {"no action", Json{{"params", Json::object()}}, missing_key_error("dispatch_tool", "action")},
      {"action not a text", Json{{"action", 3}, {"params", Json::object()}},
       invalid_arg_error("dispatch_tool", "action", "invalid type: integer `3`, expected a string")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    auto out = rig.send(c.body);
    // Here the command result itself is an error, unlike an action that fails and answers false.
    // No [tool_dispatch] line appears either.
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error(), c.error);
    EXPECT_TRUE(out.lines.empty());
    EXPECT_TRUE(rig.keys->sent().empty());
  }
}

TEST(DispatchTool, NullParamsAndAnyRequestIdAreAccepted) {
  Rig rig;
  // A params key holding null counts as present, while a missing key is refused. This body also
  // has no requestId, and the next one gives a number for it.
  EXPECT_EQ(*rig.send(Json{{"action", "music.next"}, {"params", nullptr}}).result, Json(true));
  EXPECT_EQ(*rig.send(Json{{"action", "music.next"}, {"params", Json::object()}, {"requestId", 12}}).result,
            Json(true));
  EXPECT_EQ(rig.keys->sent(), (Keys{0xB0, 0xB0}));
}

TEST(DispatchTool, OverlappingCallsShareTheProvider) {
  Rig rig;
  test::StderrCapture quiet;
  std::vector<test::Call> calls;
  // Odd values of i send music.next and even ones audio.mute_mic, which makes eight of each.
  for (int i = 0; i < 16; ++i)
    calls.push_back(rig.driver.start("dispatch_tool", Json{{"action", i % 2 ? "music.next" : "audio.mute_mic"},
                                                           {"params", Json::object()}}));
  // Waiting begins only after all the calls have been started; waiting inside the first loop would
  // run them one after another.
  for (const auto& c : calls) EXPECT_EQ(*rig.driver.wait(c).result, Json(true));
  // Only the totals are compared, because overlapping calls have no fixed order. A lost or doubled
  // call would change a count.
  EXPECT_EQ(rig.keys->sent().size(), 8u);
  EXPECT_EQ(rig.mixer->changes().size(), 8u);
}

TEST(ActionProvider, TheActionsWithoutANameAndTheMissingDevices) {
  struct Case {
    const char* name;
    ToolActionKind kind;
    // When false, the provider gets an empty ActionDevices and must answer with an error that
    // names the absent device.
    bool with_devices;
    Keys keys;
    Mutes mutes;
    std::optional<ActionError> error;
  } cases[] = {
      {"volume up", ToolActionKind::VolumeUp, true, {0xAF}, {}, {}},
      {"volume down", ToolActionKind::VolumeDown, true, {0xAE}, {}, {}},
      {"mute speakers", ToolActionKind::MuteSpeakers, true, {}, {{Flow::Render, true}}, {}},
      {"unmute speakers", ToolActionKind::UnmuteSpeakers, true, {}, {{Flow::Render, false}}, {}},
      {"unimplemented", ToolActionKind::Unimplemented, true, {}, {}, ActionError::not_implemented()},
      {"no injector", ToolActionKind::MusicPlay, false, {}, {}, ActionError::execution_failed("no key injector")},
      {"no mixer", ToolActionKind::MuteMic, false, {}, {}, ActionError::execution_failed("no mixer")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // Built and run directly, without the command table, because the parser yields no volume,
    // speaker or unimplemented action. It acts on the rig's devices, so their records can be
    // checked as usual.
    const WindowsActionProvider provider(rig.app, c.with_devices ? ActionDevices{rig.mixer, rig.keys} : ActionDevices{});
    const auto got = provider.run(ToolAction{c.kind, {}});
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error);
    } else {
      EXPECT_TRUE(got);
    }
    EXPECT_EQ(rig.keys->sent(), c.keys);
    EXPECT_EQ(rig.mixer->changes(), c.mutes);
  }
}

}  // namespace
}  // namespace kavo::windows
