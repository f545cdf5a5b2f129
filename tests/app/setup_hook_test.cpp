/*
 * Runs run_setup against a fake application and checks what it leaves behind: the order of managed
 * states, window icons, stderr lines, the deep-link route and the cleaned models folder. The
 * fixture's starters append to one shared step list, which shows when they ran relative to state
 * registration. Failures and files have to be planted in the fake before run_setup is called, and
 * stderr is captured around that call. The last two tests call the download cleanup and the
 * extension parser directly with tables of names.
 */
#include "app/setup_hook.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <typeindex>

#include "features/audio/mic_test.hpp"
#include "features/voice_pipeline/pipeline_state.hpp"
#include "features/ws_client/ws_credential_store.hpp"
#include "features/voice_pipeline/local_stt_cancel.hpp"
#include "features/voice_pipeline/partial_transcripts.hpp"
#include "features/speech_models/whisper_state.hpp"
#include "features/windows/action_provider.hpp"
#include "features/windows/overlay_state.hpp"
#include "app_test_support.hpp"
#include "platform/fake/fake_app.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace kavo::app {
namespace {

using platform::fake::FakeApp;
using util::Json;

// Members are built in declaration order and destroyed in reverse, so dir has to stand before app:
// the fake takes its path at construction. GoogleTest builds a new fixture for each test, so the
// step list and the map start out empty.
class SetupHook : public ::testing::Test {
protected:
  kavo::test::TempDir dir;
  FakeApp app{{"main", "popup", "kavo-browser-pane"}, dir.path()};
  boost::asio::io_context tasks;
  std::vector<std::string> steps;
  // Holds the map handed to the hotkey starter, so a test can check that the very same object was
  // registered. It stays null if the starter is not called.
  std::shared_ptr<HotkeyHandlerMap> map_given;

  // The argument decides the outcome of the hotkey start: `{}` is a successful expected<void>,
  // while std::unexpected carries the error text. The lambdas capture this, so the result must not
  // outlive the fixture.
  SetupDeps deps(std::expected<void, std::string> hotkeys) {
    SetupDeps d;
    // Nothing here runs this context, so work posted to it stays queued for the length of the
    // test.
    d.executor = tasks.get_executor();
    d.icon = platform::shell::Icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0x7F)};
    d.start_overlay_poller = [this](App& a) {
      // The managed state of rows 1 to 8 is complete before the start-up tasks.
      steps.push_back(a.states().get<windows::OverlayState>() ? "poller after state" : "poller before state");
    };
    d.install_overlay_drag_end = [this](App&) { steps.push_back("drag_end"); };
    // hotkeys is captured by copy because the parameter is gone by the time run_setup calls the
    // lambda.
    d.start_hotkeys = [this, hotkeys](App& a, std::shared_ptr<HotkeyHandlerMap> map)
        -> std::expected<std::shared_ptr<HotkeyRuntime>, std::string> {
      // Looks up the map before storing it: "hotkeys after map" would mean that the map was
      // registered too early, and the success test expects the plain text.
      steps.push_back(a.states().get<HotkeyHandlerMap>() ? "hotkeys after map" : "hotkeys");
      map_given = std::move(map);
      // The map is kept before this return, so the failure test can compare it too.
      if (!hotkeys) return std::unexpected(hotkeys.error());
      return std::make_shared<HotkeyRuntime>();
    };
    return d;
  }
};

TEST_F(SetupHook, SuccessfulHotkeyStartRegistersTheStateInOrder) {
  test::StderrCapture err;
  ASSERT_TRUE(run_setup(app, deps({})));
  EXPECT_EQ(err.lines(), std::vector<std::string>{"[hotkey] all shortcuts registered (defaults)"});
  // The order is part of the contract. The runtime can only be registered once the starter has
  // returned it, and the map comes last.
  const std::vector<std::type_index> expected = {typeid(ws_client::WsCredentialStore), typeid(voice_pipeline::PipelineState),
                                                 typeid(audio::MicTestState), typeid(speech_models::WhisperState),
                                                 typeid(voice_pipeline::PartialTranscriptState), typeid(voice_pipeline::LocalSttCancelFlag),
                                                 typeid(windows::WindowsActionProvider), typeid(windows::OverlayState),
                                                 typeid(HotkeyRuntime), typeid(HotkeyHandlerMap)};
  EXPECT_EQ(app.states().order(), expected);
  EXPECT_EQ(steps, (std::vector<std::string>{"poller after state", "drag_end", "hotkeys"}));
  ASSERT_TRUE(map_given);
  EXPECT_EQ(app.states().get<HotkeyHandlerMap>(), map_given);
  EXPECT_FALSE(app.states().get<voice_pipeline::LocalSttCancelFlag>()->cancelled.load());
}

TEST_F(SetupHook, FailedHotkeyStartLogsTheFallbackAndStillRegistersTheMap) {
  test::StderrCapture err;
  ASSERT_TRUE(run_setup(app, deps(std::unexpected(std::string("hook thread did not start")))));
  EXPECT_EQ(err.lines(), std::vector<std::string>{
                             "[hotkey] registration failed: hook thread did not start. Fallback: use DevControls."});
  // The same sequence without HotkeyRuntime, nine entries instead of ten: a failed start leaves no
  // gap or empty placeholder.
  const std::vector<std::type_index> expected = {typeid(ws_client::WsCredentialStore), typeid(voice_pipeline::PipelineState),
                                                 typeid(audio::MicTestState), typeid(speech_models::WhisperState),
                                                 typeid(voice_pipeline::PartialTranscriptState), typeid(voice_pipeline::LocalSttCancelFlag),
                                                 typeid(windows::WindowsActionProvider), typeid(windows::OverlayState),
                                                 typeid(HotkeyHandlerMap)};
  EXPECT_EQ(app.states().order(), expected);
  EXPECT_EQ(app.states().get<HotkeyRuntime>(), nullptr);
  EXPECT_EQ(app.states().get<HotkeyHandlerMap>(), map_given);
}

TEST_F(SetupHook, IconsGoToMainThenPopupAndFailuresAreLoggedInThatOrder) {
  // The second text comes back as the reason after the colon in the log line. Both windows fail,
  // which shows that an error on main does not stop the attempt on popup.
  app.fake_window("main")->fail("set_icon", "bad visual");
  app.fake_window("popup")->fail("set_icon", "no window");
  test::StderrCapture err;
  ASSERT_TRUE(run_setup(app, deps({})));
  EXPECT_EQ(err.lines(), (std::vector<std::string>{"[icon] set_icon failed for 'main': bad visual",
                                                   "[icon] set_icon failed for 'popup': no window",
                                                   "[hotkey] all shortcuts registered (defaults)"}));
  const auto pane = app.fake_window("kavo-browser-pane")->observed();
  EXPECT_FALSE(pane.icon);
}

TEST_F(SetupHook, IconIsSetOnMainAndPopupOnlyAndMissingWindowsAreSkipped) {
  app.remove_window("popup");
  test::StderrCapture err;
  ASSERT_TRUE(run_setup(app, deps({})));
  // The one line is the hotkey message: a window that does not exist is passed over without a log
  // line, unlike one whose set_icon fails.
  EXPECT_EQ(err.lines().size(), 1u);
  const auto main = app.fake_window("main")->observed();
  ASSERT_TRUE(main.icon);
  EXPECT_EQ(main.icon->width, 32u);
  EXPECT_EQ(main.icon->height, 32u);
  // 32 x 32 pixels at 4 bytes each give 4096.
  EXPECT_EQ(main.icon->rgba.size(), 4096u);
  EXPECT_FALSE(app.fake_window("kavo-browser-pane")->observed().icon);
}

TEST_F(SetupHook, ConnectsDeepLinksAndIgnoresAFailedSchemeRegistration) {
  app.set_scheme_registration_failure("xdg-mime not found");
  test::StderrCapture err;
  ASSERT_TRUE(run_setup(app, deps({})));
  EXPECT_EQ(err.lines().size(), 1u);  // only the hotkey line
  EXPECT_EQ(app.registered_schemes(), std::vector<std::string>{"kavomate"});
  // Has to follow run_setup, which connects the link handling. The payload goes in as an array
  // with one URL and comes out as one event holding the bare string.
  ASSERT_TRUE(app.emit("deep-link://new-url", Json(R"(["kavomate://auth/callback?ticket=t&state=s"])")));
  const auto links = app.events_named("kavo://deeplink");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].payload, Json("kavomate://auth/callback?ticket=t&state=s"));
}

TEST_F(SetupHook, RemovesPartialDownloadsOfTheModelsFolder) {
  // The fake was given dir as its data folder, so this is the models folder that run_setup cleans.
  const auto models = dir.path() / "models";
  kavo::test::write_bytes(models / "ggml-base.bin.partial", "x");
  kavo::test::write_bytes(models / "ggml-base.bin", "x");
  test::StderrCapture err;
  ASSERT_TRUE(run_setup(app, deps({})));
  EXPECT_FALSE(std::filesystem::exists(models / "ggml-base.bin.partial"));
  EXPECT_TRUE(std::filesystem::exists(models / "ggml-base.bin"));
}

TEST_F(SetupHook, DefaultStartersReportThatTheyAreNotBuilt) {
  auto d = default_setup_deps(tasks.get_executor(), tasks.get_executor());
  EXPECT_EQ(d.icon.width, 32u);
  EXPECT_EQ(d.icon.rgba.size(), 4096u);
  test::StderrCapture err;
  ASSERT_TRUE(run_setup(app, d));
  const auto lines = err.lines();
  // back() on an empty vector is undefined, hence the assertion first. Only the last line is
  // compared, so earlier output may change without failing the test.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "[hotkey] registration failed: no input hook. Fallback: use DevControls.");
  EXPECT_EQ(app.states().get<HotkeyRuntime>(), nullptr);
  EXPECT_NE(app.states().get<HotkeyHandlerMap>(), nullptr);
}

TEST(PartialCleanup, RemovesOnlyFilesWhoseExtensionIsExactlyPartial) {
  kavo::test::TempDir dir;
  const auto models = dir.path() / "models";
  struct Case {
    std::string name;
    bool folder;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"ggml-small.bin.partial", false, false},
      {"..partial", false, false},  // the first dot opens the name, the last one starts "partial"
      {"ggml-small.bin", false, true},
      {"b.PARTIAL", false, true},
      {".partial", false, true},  // a name without an extension
      {"x.partial.bin", false, true},
      {"partial", false, true},
      {"d.partial", true, true},  // folders are never removed
  };
  for (const auto& c : cases) {
    if (c.folder)
      std::filesystem::create_directories(models / c.name);
    else
      kavo::test::write_bytes(models / c.name, "x");
  }
  // One call sees all the entries side by side, so a wrong match on one name cannot hide behind a
  // separate folder.
  remove_partial_downloads(models);
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(models / c.name), c.kept) << c.name;
  remove_partial_downloads(dir.path() / "missing");  // silent
}

TEST(FileExtension, TextAfterTheLastDot) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> ext;
  };
  // A dot that opens the name does not start an extension: ".partial" gives none, while in
  // "..partial" the dot at index 1 does. "a." has an empty extension, which differs from having
  // none, and ".." counts as having none although its last dot is also at index 1.
  const std::vector<Case> cases = {
      {"a.bin.partial", "partial"}, {"a.bin", "bin"}, {".partial", std::nullopt}, {"..partial", "partial"},
      {"noext", std::nullopt},      {"a.", ""},       {"..", std::nullopt},       {".", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_extension(c.name), c.ext) << c.name;
}

}  // namespace
}  // namespace kavo::app
