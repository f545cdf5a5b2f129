/*
 * Checks the steps around application start: reactions to window events, the vault key,
 * environment defaults, the context thread and the data folder. Table-driven tests loop over their
 * cases, and those that need a fake application or a temporary folder build a new one per row, so
 * nothing carries over. Some tests change the environment, the umask or the working folder, which
 * belong to the whole process, so they must not run beside other tests in threads of one process.
 * The capture test has to start and manage a hotkey bridge before it sends the event.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "features/hotkeys/hotkeys.hpp"
#include "kavo_build_settings.hpp"
#include "platform/fake/fake_input_hook.hpp"
#include "runtime/runtime.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/posix/paths.hpp"
#include "support/temp_dir.hpp"

namespace kavo::app {
namespace {

using platform::fake::FakeApp;
using platform::shell::WindowEventKind;

TEST(WindowEvents, OnlyACloseRequestOnMainExitsWithZero) {
  struct Case {
    std::string label;
    WindowEventKind kind;
    bool exits;
  };
  // "Main" and "main " show that the label is compared exactly, without case folding or trimming.
  const std::vector<Case> cases = {
      {"main", WindowEventKind::CloseRequested, true},
      {"popup", WindowEventKind::CloseRequested, false},
      {"kavo-browser-pane", WindowEventKind::CloseRequested, false},
      {"Main", WindowEventKind::CloseRequested, false},
      {"main ", WindowEventKind::CloseRequested, false},
      {"main", WindowEventKind::Destroyed, false},
      {"main", WindowEventKind::Focused, false},
      {"main", WindowEventKind::Moved, false},
      {"main", WindowEventKind::Resized, false},
      {"main", WindowEventKind::MoveEnded, false},
  };
  for (const auto& c : cases) {
    FakeApp app;
    handle_window_event(app, {c.label, c.kind, {}, {}});
    // The optional keeps "no exit requested" apart from an exit with code 0.
    EXPECT_EQ(app.exit_code(), c.exits ? std::optional<int>(0) : std::nullopt) << c.label << " " << int(c.kind);
    // The close is not prevented and nothing else is touched.
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(app.fake_window("main")->observed().calls.empty());
  }
}

// The hotkey settings' capture grabs every key for its page: that page gone, the grab goes.
TEST(WindowEvents, TheHubPageGoneEndsHotkeyCaptureAndItsGrab) {
  struct Case {
    std::string label;
    WindowEventKind kind;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"main", WindowEventKind::PageGone, true},
      {"popup", WindowEventKind::PageGone, false},
      {"main", WindowEventKind::Focused, false},
  };
  for (const auto& c : cases) {
    FakeApp app;
    auto hook = std::make_shared<platform::fake::FakeInputHook>();
    auto handlers = std::make_shared<hotkeys::HotkeyHandlerMap>();
    runtime::Runtime rt;
    hotkeys::HotkeyDeps deps;
    deps.executor = rt.executor();
    deps.hook = hook;
    auto keys = hotkeys::start_hotkey_bridge(app, handlers, hotkeys::HotkeyBindings{}, deps);
    ASSERT_TRUE(keys);
    // The call under test gets the app but no bridge, so the bridge has to be among the managed
    // states before the event is handled.
    app.states().manage(*keys);
    hotkeys::set_hotkey_capturing(**keys, true);
    // Proves that the grab exists before the event. Without this, a row that expects it to end
    // could pass although capture had not started.
    ASSERT_TRUE(hook->grab().has_value());
    stop_capture_when_hub_page_goes(app, {c.label, c.kind, {}, {}}, rt.executor());
    // Read straight after the call with no waiting, so the grab has to be gone by the time the
    // call returns.
    EXPECT_EQ(hook->grab().has_value(), !c.ends) << c.label << " " << int(c.kind);
    // Whether capture is on is asked for a point in time, so the time has to come from the
    // bridge's own clock.
    EXPECT_EQ(hotkeys::is_capturing((*keys)->state(), hotkeys::monotonic_ms((*keys)->clock())), !c.ends) << c.label;
  }
  // Outside capture mode a page that goes leaves the hook as it is.
  FakeApp app;
  auto hook = std::make_shared<platform::fake::FakeInputHook>();
  runtime::Runtime rt;
  hotkeys::HotkeyDeps deps;
  deps.executor = rt.executor();
  deps.hook = hook;
  auto keys = hotkeys::start_hotkey_bridge(app, std::make_shared<hotkeys::HotkeyHandlerMap>(), {}, deps);
  ASSERT_TRUE(keys);
  app.states().manage(*keys);
  stop_capture_when_hub_page_goes(app, {"main", WindowEventKind::PageGone, {}, {}}, rt.executor());
  EXPECT_FALSE(hook->grab().has_value());
}

// Two digits per byte, 64 characters in all. The zero padding matters: 0x0a has to give "0a",
// since a lone "a" would shift the rest of the digest.
std::string hex(const std::array<std::uint8_t, 32>& bytes) {
  std::string out;
  // Two hex digits and the terminating null.
  char buf[3];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

TEST(VaultKey, Sha256OfPasswordFollowedByTheBuildSalt) {
  // Expected digests from `printf '%s' "<password><salt>" | sha256sum` with this build's salt.
  ASSERT_EQ(build_settings::kVaultSalt.size(), 23u);
  struct Case {
    std::string password;
    std::string digest;
  };
  const std::vector<Case> cases = {
      {"", "19baf5a1aa176b163ed377a7ad0fc130b941bcf9264640f07e65efe8cc81e327"},
      {"kavomate-vault-2026", "ea84d73f27c9a1a0d03e8be00dd19fdfe80007dc41372470f5dcd221a18d40b4"},
      {"hunter2", "1b4a7cb2251c3409aeff5f191f1afea083e110c063298b503f72705c8b8feacd"},
      {"p\xc3\xa4ssw\xc3\xb6rd", "f976e32d09fac552ac5e79d9bc97223a0a811004e46477ccc878e58788539f30"},  // UTF-8 bytes
  };
  for (const auto& c : cases) {
    // The key is taken over the raw bytes, and size() counts bytes: the last password has 8
    // letters but 10 bytes, because its two umlauts take two each.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.password.data());
    EXPECT_EQ(hex(vault_key_from_password({bytes, c.password.size()})), c.digest) << c.password;
  }
}

TEST(Environment, DefaultIsSetOnlyWhenTheVariableIsAbsent) {
  const char* name = "KAVO_TEST_BROWSER_ARGS";
  ::unsetenv(name);
  ASSERT_TRUE(set_env_default(name, "--autoplay-policy=no-user-gesture-required"));
  EXPECT_STREQ(std::getenv(name), "--autoplay-policy=no-user-gesture-required");
  ::setenv(name, "--other", 1);
  ASSERT_TRUE(set_env_default(name, "--autoplay-policy=no-user-gesture-required"));
  EXPECT_STREQ(std::getenv(name), "--other");
  ::setenv(name, "", 1);
  // A variable set to the empty string counts as present, so the default is not applied and the
  // call still succeeds.
  ASSERT_TRUE(set_env_default(name, "--autoplay-policy=no-user-gesture-required"));
  EXPECT_STREQ(std::getenv(name), "");
  ::unsetenv(name);
}

TEST(Environment, FailureTextNamesVariableValueAndSystemError) {
  // setenv refuses a name that contains "=" with EINVAL, which is number 22 on Linux, so the
  // failure can be produced without special rights.
  const auto st = set_env_default("BAD=NAME", "v");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "failed to set environment variable `BAD=NAME` to `v`: Invalid argument (os error 22)");
}

TEST(Environment, InspectorServersAreKeptOnlyWithTheAutomationArgument) {
  struct Case {
    std::vector<std::string> args;
    bool kept;
  };
  // Only an argument equal to the whole text counts: a value after "=", other capitals, a leading
  // space or a prefix do not match. Its position is free, as the last row shows.
  const std::vector<Case> cases = {
      {{}, false},
      {{"kavomate://auth/callback?ticket=t"}, false},
      {{"--automation=1", "--Automation", " --automation", "x--automation"}, false},
      {{"--automation"}, true},
      {{"kavomate://auth/callback", "--automation"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("no argument") : c.args.front());
    // Set again for each row, because the loop below clears the variables after checking them. The
    // std::string supplies the terminated text that setenv needs.
    for (const auto name : kInspectorServerVars) ::setenv(std::string(name).c_str(), "127.0.0.1:9", 1);
    keep_inspector_servers_only_with("--automation", c.args);
    for (const auto name : kInspectorServerVars) {
      EXPECT_EQ(std::getenv(std::string(name).c_str()) != nullptr, c.kept) << name;
      ::unsetenv(std::string(name).c_str());
    }
  }
}

TEST(ContextThread, RunsOnAThreadWithAnEightMebibyteStackAndJoinsIt) {
  std::size_t stack = 0;
  std::thread::id ran_on;
  // stack and ran_on are read after the call without a lock, which is sound only because the
  // thread has been joined by then.
  ASSERT_TRUE(run_on_context_thread([&] {
    ran_on = std::this_thread::get_id();
    pthread_attr_t attr;
    // A failed assertion here leaves only the lambda, not the test. stack then stays 0 and the
    // size check at the end fails as well.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }));
  EXPECT_NE(ran_on, std::this_thread::get_id());
  // At least, not exactly: the system may give a thread more stack than was asked for.
  EXPECT_GE(stack, kContextStackBytes);
}

TEST(DataDir, IsTheApplicationsFolder) {
  FakeApp app({"main"}, "/data/com.kavomate.shell");
  EXPECT_EQ(app_data_dir(app), std::filesystem::path("/data/com.kavomate.shell"));
}

TEST(DataDir, MadePrivateWhetherItExistedOrNot) {
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    bool parent_exists;
    std::optional<fs::perms> existing;  // the folder's mode when it exists
  };
  const std::vector<Case> cases = {
      {"missing, with its parents", false, std::nullopt},
      {"missing below an existing parent", true, std::nullopt},
      {"the usual 0755", true, fs::perms(0755)},
      {"open to everyone", true, fs::perms::all},
      {"closed even to its owner", true, fs::perms::none},
  };
  const mode_t umask_before = ::umask(0);  // a permissive umask must not reach the folder
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir home;
    const auto dir = home.path() / "share" / "com.kavomate.shell";
    if (c.parent_exists) fs::create_directories(dir.parent_path());
    if (c.existing) {
      // Written before the mode is changed, since a folder with mode 0000 would refuse the new
      // file to an ordinary user.
      test::write_bytes(dir / "settings.json", "{}");
      fs::permissions(dir, *c.existing);
    }
    ASSERT_TRUE(make_private_data_dir(dir));
    // The mask drops the set-id and sticky bits, so only the nine access bits are compared. Each
    // row has to end at 0700, whether it began at 0755, 0777, 0000 or without a folder.
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    if (c.existing) {
      // Tightening the mode must keep the contents. In the 0000 row, an ordinary user can read the
      // file only because the owner's rights were restored.
      EXPECT_EQ(test::read_bytes(dir / "settings.json"), "{}");
    }
  }
  ::umask(umask_before);
}

TEST(DataDir, NotAFolderIsAnErrorAndARelativePathIsLeftAlone) {
  namespace fs = std::filesystem;
  test::TempDir home;
  const auto file = home.write("com.kavomate.shell", "not a folder");
  const auto st = make_private_data_dir(file);
  ASSERT_FALSE(st);
  // rfind with position 0 tests for a prefix, so the system's reason after the colon is left open.
  EXPECT_EQ(st.error().rfind("cannot prepare the data folder " + file.string() + ": ", 0), 0u) << st.error();
  EXPECT_EQ(test::read_bytes(file), "not a folder");

  // "." stands for "no data folder": the working folder keeps its mode.
  fs::permissions(home.path(), fs::perms(0755));
  const auto cwd = fs::current_path();
  // Makes "." mean the temporary folder, so a wrong change of mode would land there and not on the
  // folder the tests were started from.
  fs::current_path(home.path());
  EXPECT_TRUE(make_private_data_dir("."));
  EXPECT_TRUE(make_private_data_dir("relative/data"));
  // Restored before the checks and before home goes out of scope, so the process is not left
  // standing in a removed folder.
  fs::current_path(cwd);
  // The starting mode 0755 differs from the 0700 a data folder gets, so an unwanted tightening
  // would show here.
  EXPECT_EQ(fs::status(home.path()).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_FALSE(fs::exists(home.path() / "relative"));
}

TEST(DataDir, XdgLookupTable) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    std::filesystem::path expected;
  };
  // An absolute XDG_DATA_HOME wins; a relative or empty one is treated as unset and
  // HOME/.local/share is used. Without an absolute HOME either, the result is ".", the value
  // make_private_data_dir leaves alone.
  const std::vector<Case> cases = {
      {{{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg/com.kavomate.shell"},
      {{{"XDG_DATA_HOME", "rel/data"}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.kavomate.shell"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.kavomate.shell"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/com.kavomate.shell"},
      {{{"HOME", "relative"}}, "."},
      {{}, "."},
  };
  for (const auto& c : cases) {
    // The lookup is passed in as a function, so the rows need no change to the real environment. A
    // missing key gives nullopt, which stays distinct from a variable set to "".
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    EXPECT_EQ(platform::posix::xdg_app_data_dir("com.kavomate.shell", env), c.expected) << c.expected;
  }
}

}  // namespace
}  // namespace kavo::app
