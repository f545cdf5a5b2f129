/*
 * Table-driven checks of how parse_tool_action turns an action name plus JSON params into a
 * ToolAction, or into an error text that quotes the rejected name. One test walks the names, a
 * second varies only the params of profile.switch, and a third pins the display texts of
 * ActionError. In the name table whole std::expected values are compared, so a wrong kind,
 * agent_id or error text fails the row.
 */
#include "features/windows/tool_action.hpp"

#include <gtest/gtest.h>

#include "util/json.hpp"

namespace kavo::windows {
namespace {

using K = ToolActionKind;
using util::Json;

// The agent defaults to empty, so rows with the noisy params also prove that the "x" in them never
// reaches agent_id.
std::expected<ToolAction, std::string> act(K kind, std::string agent = {}) { return ToolAction{kind, std::move(agent)}; }
std::expected<ToolAction, std::string> unknown(std::string_view name) {
  return std::unexpected("unknown action: '" + std::string(name) + "'");
}

TEST(ParseToolAction, EveryNameAndTheNamesThatAreNotInTheTable) {
  const Json none = Json::object();
  // Params of other actions are never read, whatever they hold.
  const Json noisy = Json::parse(R"({"agent_id":"x","key":"VK_F1"})");
  struct Case {
    // A std::string rather than a C string, because one row holds an embedded NUL: "music.play" is
    // 10 bytes, and the explicit length 12 keeps the NUL and the x behind it.
    std::string name;
    Json params;
    std::expected<ToolAction, std::string> want;
  } cases[] = {
      {"music.play", none, act(K::MusicPlay)},
      {"music.pause", none, act(K::MusicPause)},
      {"music.next", none, act(K::MusicNext)},
      {"music.prev", noisy, act(K::MusicPrev)},
      {"audio.mute_mic", none, act(K::MuteMic)},
      {"audio.unmute_mic", Json(nullptr), act(K::UnmuteMic)},
      {"popup.show", none, act(K::PopupShow)},
      {"popup.hide", Json::array(), act(K::PopupHide)},
      {"popup.close", none, act(K::PopupClose)},
      {"app.quit", noisy, act(K::AppQuit)},
      {"profile.switch", Json::parse(R"({"agent_id":"coach-7"})"), act(K::ProfileSwitch, "coach-7")},
      // Names the provider knows but the parser never gives.
      {"volume.up", none, unknown("volume.up")},
      {"audio.mute_speakers", none, unknown("audio.mute_speakers")},
      {"unimplemented", none, unknown("unimplemented")},
      // Whole text, byte for byte.
      {"", none, unknown("")},
      {"Music.Play", none, unknown("Music.Play")},
      {"APP.QUIT", none, unknown("APP.QUIT")},
      {" music.play", none, unknown(" music.play")},
      {"music.play ", none, unknown("music.play ")},
      {"music.play\n", none, unknown("music.play\n")},
      {"music", none, unknown("music")},
      {"music.play.now", none, unknown("music.play.now")},
      {std::string("music.play\0x", 12), none, unknown(std::string("music.play\0x", 12))},
  };
  // The quotes round the streamed name make a leading or trailing blank visible when a row fails.
  for (const auto& c : cases) EXPECT_EQ(parse_tool_action(c.name, c.params), c.want) << '"' << c.name << '"';
}

TEST(ParseToolAction, ProfileSwitchTakesOnlyATextAgentIdElseKavo) {
  struct Case {
    const char* params;
    // The fallback depends on the type and not on the content: an empty agent_id is still a text
    // and stays empty, while null or 7 gives "kavo".
    const char* want;
  } cases[] = {
      {R"({"agent_id":"coach-7"})", "coach-7"},
      {R"({"agent_id":""})", ""},
      {R"({"agent_id":"  Ünïcode\t "})", "  Ünïcode\t "},
      {R"({"agent_id":"a","other":1})", "a"},
      {R"({})", "kavo"},
      {R"({"agent_id":null})", "kavo"},
      {R"({"agent_id":7})", "kavo"},
      {R"({"agent_id":["a"]})", "kavo"},
      {R"({"agent_id":{"id":"a"}})", "kavo"},
      {R"({"Agent_Id":"a"})", "kavo"},
      {R"([{"agent_id":"a"}])", "kavo"},
      {R"("a")", "kavo"},
      {R"(null)", "kavo"},
      {R"(12)", "kavo"},
  };
  for (const auto& c : cases) {
    auto got = parse_tool_action("profile.switch", Json::parse(c.params));
    // Must be an ASSERT, since got-> on an expected that holds an error is undefined behaviour.
    ASSERT_TRUE(got) << c.params;
    EXPECT_EQ(got->kind, K::ProfileSwitch);
    EXPECT_EQ(got->agent_id, std::string(c.want)) << c.params;
  }
}

TEST(ActionError, DisplayTexts) {
  EXPECT_EQ(ActionError::not_implemented().text(), "action not implemented in V0.0 — see TASK-035..037");
  EXPECT_EQ(ActionError::execution_failed("popup window not found").text(),
            "action execution failed: popup window not found");
  EXPECT_EQ((ActionError{ActionError::Kind::Platform, "no sound server"}).text(), "platform error: no sound server");
}

}  // namespace
}  // namespace kavo::windows
