// Many saves of one file through the real table and dispatcher: they wait their turn
// on that file, while reads and saves of other files are answered beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "features/settings/local_settings.hpp"
#include "features/settings/session_history.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace kavo::settings {
namespace {

using kavo::test::Call;
using kavo::test::CommandDriver;
using util::Json;

TEST(SaveQueue, AReadIsAnsweredWhileThousandsOfSavesOfAnotherFileWait) {
  kavo::test::TempDir dir;
  platform::fake::FakeApp app{{"main"}, dir.path()};
  kavo::test::FakeServices fakes;
  CommandDriver commands(app, fakes, {.worker_threads = 2, .blocking_threads = 4});
  kavo::test::write_bytes(session_history_path(dir.path(), "other"), R"([{"text":"kept"}])");

  constexpr int kSaves = 2000;
  std::vector<Call> saves;
  saves.reserve(kSaves);
  for (int i = 0; i < kSaves; ++i) {
    const std::string turns = R"([{"text":"save )" + std::to_string(i) + R"("}])";
    saves.push_back(commands.start("session_history_save", Json{{"sessionId", "busy"}, {"turnsJson", turns}}));
  }
  const auto asked = std::chrono::steady_clock::now();
  const Call read = commands.start("session_history_get", Json{{"sessionId", "other"}});
  const Call setting = commands.start("local_config_set_auto_escalation", Json{{"enabled", true}});
  const auto read_answer = commands.wait(read);
  const auto read_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
  const auto saved_before_read =
      std::count_if(saves.begin(), saves.end(), [](const Call& c) { return c.answered(); });
  const auto setting_answer = commands.wait(setting);
  ::testing::Test::RecordProperty("read_behind_saves_ms", std::to_string(read_ms));
  ::testing::Test::RecordProperty("saves_done_before_the_read", std::to_string(saved_before_read));
  std::cerr << "[measure] read behind " << kSaves << " saves of one file: " << read_ms << " ms, " << saved_before_read
            << " saves done by then\n";

  ASSERT_TRUE(read_answer.result) << kavo::test::fail_text(read_answer.result);
  EXPECT_EQ(*read_answer.result, Json(R"([{"text":"kept"}])"));
  ASSERT_TRUE(setting_answer.result) << kavo::test::fail_text(setting_answer.result);
  EXPECT_EQ((*setting_answer.result)["auto_escalation_enabled"], Json(true));
  // The read did not wait for the queue of the busy file (in a pool queue it would come after nearly all of it).
  EXPECT_LT(saved_before_read, kSaves / 2);

  for (const auto& c : saves) {
    const auto a = commands.wait(c);
    EXPECT_EQ(a.result, platform::shell::CommandResult(Json(nullptr))) << kavo::test::fail_text(a.result);
  }
  // One whole save is what the file holds.
  const auto stored = kavo::test::read_bytes(session_history_path(dir.path(), "busy"));
  EXPECT_TRUE(stored.starts_with(R"([{"text":"save )") && stored.ends_with(R"("}])")) << stored;
}

}  // namespace
}  // namespace kavo::settings
