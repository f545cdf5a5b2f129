/*
 * Checks the way from a command's argument to a started game. read_launch_target_arg turns JSON
 * into an argument, launch_target_from_arg checks it and makes a target of it, and
 * launch_game_target opens a URI or spawns a program. The fake launcher records both kinds of
 * call, so the tests compare the answer as well as what reached the launcher, and for refused
 * targets that nothing did. File facts are faked except in the test with links, which needs real
 * files.
 */
#include "features/games/game_launch.hpp"

#include <gtest/gtest.h>

#include "games_test_support.hpp"
#include "platform/fake/fake_clock.hpp"
#include "support/temp_dir.hpp"
#include "platform/fake/fake_launcher.hpp"

namespace kavo::games {
namespace {

using kavo::platform::fake::FakeClock;
using games_test::FakeFacts;
using platform::fake::FakeLauncher;
namespace fs = std::filesystem;

// Too large for 32 bits, so a start time cut short on its way to the JSON would show.
constexpr std::uint64_t kT = 1'700'000'000'000;

struct Fixture : ::testing::Test {
  FakeLauncher launcher;
  FakeClock clock{kT};
  FakeFacts facts;

  // Folds both outcomes into one text that a table can hold: the JSON on success, "!" and the
  // error text on failure. JSON cannot begin with "!", so the two do not mix.
  std::string launch(const LaunchTarget& target) {
    auto r = launch_game_target(target, launcher, facts, clock);
    return r ? util::write_compact(to_json(*r)) : "!" + r.error().text();
  }
};

using LaunchGameTarget = Fixture;

// Opening a URI yields no process id, so pid is written as null rather than left out. The kind
// differs from that of a plain URI even when the text opened is the same.
TEST_F(LaunchGameTarget, SteamAppOpensItsRunUri) {
  EXPECT_EQ(launch(SteamAppTarget{570}), R"({"kind":"steam_uri","pid":null,"started_at":1700000000000})");
  EXPECT_EQ(launcher.opened(), std::vector<std::string>{"steam://rungameid/570"});
  EXPECT_TRUE(launcher.spawns().empty());
}

// After run/ or rungameid/ only digits may follow, up to the end of the text. An id of 20 digits
// passes and one of 21 is refused. The scheme is compared with its letter case, and a leading
// blank is not trimmed away but makes the URI invalid.
TEST_F(LaunchGameTarget, OnlyLauncherUrisAreOpened) {
  struct Case {
    std::string uri;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"steam://run/570", R"({"kind":"url","pid":null,"started_at":1700000000000})"},
      {"steam://rungameid/12345678901234567890", R"({"kind":"url","pid":null,"started_at":1700000000000})"},
      {"steam://run/570//-console +exec evil", "!invalid_uri:steam://run/570//-console +exec evil"},
      {"steam://run/570/", "!invalid_uri:steam://run/570/"},
      {"steam://run/", "!invalid_uri:steam://run/"},
      {"steam://rungameid/x570", "!invalid_uri:steam://rungameid/x570"},
      {"steam://uninstall/570", "!invalid_uri:steam://uninstall/570"},
      {"steam://open/console", "!invalid_uri:steam://open/console"},
      {"com.epicgames.launcher://apps/Fortnite?action=launch", R"({"kind":"url","pid":null,"started_at":1700000000000})"},
      {"steam://rungameid/123456789012345678901", "!invalid_uri:steam://rungameid/123456789012345678901"},
      {"https://example.com/game", "!invalid_uri:https://example.com/game"},
      {"STEAM://run/570", "!invalid_uri:STEAM://run/570"},
      {" steam://run/570", "!invalid_uri: steam://run/570"},
      {"file:///home/u/evil.desktop", "!invalid_uri:file:///home/u/evil.desktop"},
      {"", "!invalid_uri:"},
  };
  std::vector<std::string> expected_opened;
  for (const auto& c : cases) {
    EXPECT_EQ(launch(UriTarget{c.uri}), c.expected) << c.uri;
    // Collects the accepted URIs, which must reach the launcher unchanged and in this order, with
    // none of the refused ones between them.
    if (c.expected.front() != '!') expected_opened.push_back(c.uri);
  }
  EXPECT_EQ(launcher.opened(), expected_opened);
}

TEST(IsLauncherUri, LauncherFormsOnly) {
  using namespace std::string_literals;
  // An Epic URI needs the host "apps", a single path segment and, if there is a query, complete
  // key=value pairs. Thus "?action", "?=launch" and a trailing "&" fail. A dot inside a name
  // passes but ".." does not, and of the escapes "%3A" passes while "%20" and "%0A" fail. The case
  // with "\0" needs the s suffix: a plain literal would end at the null byte and become the valid
  // URI before it.
  const std::pair<std::string, bool> cases[] = {
      {"steam://rungameid/570", true},
      {"steam://run/570", true},
      {"com.epicgames.launcher://apps/Fortnite", true},
      {"com.epicgames.launcher://apps/Fortnite?action=launch&silent=true", true},
      {"com.epicgames.launcher://apps/fn%3A4fe75bbc5a674f4f9b356b5c90567da5%3AFortnite?action=launch&silent=true", true},
      {"com.epicgames.launcher://apps/fn:4fe75bbc:Fortnite?action=launch", true},
      {"com.epicgames.launcher://apps/Sugar_1.2-x", true},
      // Hostile or unknown forms.
      {"com.epicgames.launcher://../../x\n--help", false},
      {"com.epicgames.launcher://../../x", false},
      {"com.epicgames.launcher://apps/x?action=launch --evil\n$(id)", false},
      {"com.epicgames.launcher://apps/x?action=$(id)", false},
      {"com.epicgames.launcher://apps/x?action=launch\t", false},
      {"com.epicgames.launcher://apps/x\r", false},
      {"com.epicgames.launcher://apps/x?action=launch&", false},
      {"com.epicgames.launcher://apps/x?=launch", false},
      {"com.epicgames.launcher://apps/x?action", false},
      {"com.epicgames.launcher://apps/x#frag", false},
      {"com.epicgames.launcher://apps/x/y", false},
      {"com.epicgames.launcher://apps/..", false},
      {"com.epicgames.launcher://apps/", false},
      {"com.epicgames.launcher://apps", false},
      {"com.epicgames.launcher://store/p/fortnite", false},
      {"com.epicgames.launcher://user:pw@apps/x", false},
      {"com.epicgames.launcher://apps:99/x", false},
      {"com.epicgames.launcher://apps/x%20y", false},
      {"com.epicgames.launcher://apps/x%0A", false},
      {"com.epicgames.launcher://apps/caf\xc3\xa9", false},
      {"COM.EPICGAMES.LAUNCHER://apps/x", false},
      {"com.epicgames.launcher://apps/x\0"s, false},
      {"com.epicgames.launcher:apps/x", false},
      {"steam://run/570\n", false},
      {"steam://run/570 -console", false},
      {"steam://run/-570", false},
  };
  for (const auto& [uri, ok] : cases) EXPECT_EQ(is_launcher_uri(uri), ok) << uri;
}

// Without a program for the scheme the desktop would give the URI to the web browser: the
// launch fails as the shell does for a scheme nothing is registered for.
TEST_F(LaunchGameTarget, AUriWhoseSchemeHasNoHandlerIsNotOpened) {
  launcher.set_uri_handlers(std::vector<std::string>{"com.epicgames.launcher"});
  // The handler check covers both kinds of target and comes before the opening, so neither URI
  // shows up in opened() below.
  EXPECT_EQ(launch(SteamAppTarget{570}), "!spawn_failed:shellexecute_failed:31");
  EXPECT_EQ(launch(UriTarget{"steam://run/570"}), "!spawn_failed:shellexecute_failed:31");
  EXPECT_EQ(launch(UriTarget{"com.epicgames.launcher://apps/Fortnite"}),
            R"({"kind":"url","pid":null,"started_at":1700000000000})");
  launcher.set_uri_handlers(std::nullopt);  // the desktop cannot tell: the opener decides
  EXPECT_EQ(launch(SteamAppTarget{570}), R"({"kind":"steam_uri","pid":null,"started_at":1700000000000})");
  EXPECT_EQ(launcher.opened(), (std::vector<std::string>{"com.epicgames.launcher://apps/Fortnite", "steam://rungameid/570"}));
}

// The launcher's own error text is appended to the message, here "2", for both kinds of URI
// target.
TEST_F(LaunchGameTarget, AFailedOpenIsAStartFailure) {
  launcher.set_open_result(std::unexpected(std::string("2")));
  EXPECT_EQ(launch(SteamAppTarget{10}), "!spawn_failed:shellexecute_failed:2");
  EXPECT_EQ(launch(UriTarget{"steam://run/10"}), "!spawn_failed:shellexecute_failed:2");
}

// Without a working folder the program starts in the one that holds it; a folder given in the
// target takes precedence. The second argument of file sets the execute bit, which a native
// program without an .exe ending needs.
TEST_F(LaunchGameTarget, ExecutableStartsWithItsArgumentsInItsFolder) {
  facts.file("/games/Game One/game.x86_64", true);
  EXPECT_EQ(launch(ExecutableTarget{"/games/Game One/game.x86_64", {"--windowed", "two words"}, std::nullopt}),
            R"({"kind":"executable","pid":4242,"started_at":1700000000000})");
  EXPECT_EQ(launch(ExecutableTarget{"/games/Game One/game.x86_64", {}, fs::path("/elsewhere")}),
            R"({"kind":"executable","pid":4242,"started_at":1700000000000})");
  const auto spawns = launcher.spawns();
  ASSERT_EQ(spawns.size(), 2u);
  EXPECT_EQ(spawns[0].program, "/games/Game One/game.x86_64");
  EXPECT_EQ(spawns[0].args, (std::vector<std::string>{"--windowed", "two words"}));
  EXPECT_EQ(spawns[0].working_dir, fs::path("/games/Game One"));
  // A native program gets no extra environment; only Wine launches from a prefix add to it.
  EXPECT_TRUE(spawns[0].env.empty());
  EXPECT_TRUE(spawns[1].args.empty());
  EXPECT_EQ(spawns[1].working_dir, fs::path("/elsewhere"));
}

// A Windows program is handed to the first usable wine on PATH. Its prefix is the folder above
// drive_c, passed on as WINEPREFIX, but only if that folder also looks like a prefix.
TEST_F(LaunchGameTarget, WindowsProgramsStartThroughWineInTheirPrefix) {
  facts.file("/home/u/.wine/drive_c/Games/Quest/Quest.EXE");
  // The dosdevices folder beside drive_c is what marks a prefix. Games/fake has a drive_c without
  // it and so gets no WINEPREFIX.
  facts.folder("/home/u/.wine/dosdevices");
  facts.file("/home/u/Games/loose/loose.exe");
  facts.file("/home/u/Games/fake/drive_c/x/fake.exe");  // a drive_c that is no prefix
  facts.file("/opt/wine/bin/wine");                      // no execute bit
  facts.file("/usr/bin/wine", true);
  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> args;
    std::optional<std::string> prefix;
  };
  const Case cases[] = {
      {"in a prefix", "/home/u/.wine/drive_c/Games/Quest/Quest.EXE", {"-dx11", "a b"}, "/home/u/.wine"},
      {"outside one", "/home/u/Games/loose/loose.exe", {}, std::nullopt},
      {"under a plain drive_c", "/home/u/Games/fake/drive_c/x/fake.exe", {}, std::nullopt},
  };
  // Relative and empty PATH entries are never looked into.
  facts.set_env("PATH", "wine-here::/opt/wine/bin:/usr/bin");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(launch(ExecutableTarget{c.path, c.args, std::nullopt}),
              R"({"kind":"executable","pid":4242,"started_at":1700000000000})");
    const auto call = launcher.spawns().back();
    // PATH is searched in order: "wine-here" is relative, the next entry is empty, and the wine in
    // /opt/wine/bin cannot be executed, so the one in /usr/bin is taken.
    EXPECT_EQ(call.program, "/usr/bin/wine");
    // The path of the game comes first and its arguments follow as separate elements, so "a b"
    // stays one argument.
    std::vector<std::string> argv{c.path};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(call.args, argv);
    // The folder is that of the game, not that of wine, although wine is the program being
    // spawned.
    EXPECT_EQ(call.working_dir, fs::path(c.path).parent_path());
    platform::process::ExtraEnvironment env;
    // Outside a prefix the variable is not set at all, which leaves the choice of prefix to Wine.
    if (c.prefix) env.emplace_back("WINEPREFIX", *c.prefix);
    EXPECT_EQ(call.env, env);
  }

  // Counts the earlier spawns, so that the check after the loop can show that neither failure
  // started anything.
  const auto started = launcher.spawns().size();
  for (const char* path : {"/opt/wine/bin", ""}) {
    facts.set_env("PATH", path);
    EXPECT_EQ(launch(ExecutableTarget{cases[0].path, {}, std::nullopt}),
              "!spawn_failed:wine not found on PATH; install Wine to start Windows programs");
  }
  EXPECT_EQ(launcher.spawns().size(), started);
}

// launch_game_target checks the file itself, so a target that did not come through
// launch_target_from_arg is refused too. A refused file is reported as "validation" and reaches no
// spawn, while a failed spawn is reported as "spawn_failed" with the launcher's text.
TEST_F(LaunchGameTarget, ExecutableIsValidatedAgainAndStartFailuresAreReported) {
  EXPECT_EQ(launch(ExecutableTarget{"/games/gone.exe", {}, std::nullopt}), "!validation:executable_not_found");
  facts.file("/games/steam.exe");
  EXPECT_EQ(launch(ExecutableTarget{"/games/steam.exe", {}, std::nullopt}), "!validation:denylisted:steam.exe");
  EXPECT_TRUE(launcher.spawns().empty());

  facts.file("/games/game", true);
  launcher.set_spawn_result(std::unexpected(std::string("Permission denied")));
  EXPECT_EQ(launch(ExecutableTarget{"/games/game", {}, std::nullopt}), "!spawn_failed:Permission denied");
}

TEST_F(LaunchGameTarget, StartedAtIsTakenBeforeTheLaunch) {
  // Moves the clock on by five seconds during the launch. Reading the time after the spawn or open
  // would give kT + 5000, and a process started in between could seem older than its launch.
  launcher.set_on_call([&] { clock.set(kT + 5000); });
  auto r = launch_game_target(SteamAppTarget{1}, launcher, facts, clock);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->started_at, kT);
}

struct ArgCase {
  const char* name;
  std::string json;
  std::string expected;  // "!" + reader detail, or a rendering of the value
};

// Puts each argument in brackets so that its limits show: "[a b] [c]" is two arguments, not three.
// The last std::get throws if the variant holds anything but an ExecutableArg, so a new
// alternative needs its own branch before it.
std::string render(const LaunchTargetArg& arg) {
  if (auto* s = std::get_if<SteamUriArg>(&arg)) return "steam " + std::to_string(s->app_id);
  if (auto* u = std::get_if<UrlArg>(&arg)) return "url " + u->url;
  const auto& e = std::get<ExecutableArg>(arg);
  std::string out = "exe " + e.path;
  for (const auto& a : e.args) out += " [" + a + "]";
  return out;
}

// Unknown keys such as "extra" are ignored. "args" may be missing, which means no arguments, but
// null is refused. 4294967296 is one more than the largest u32 and fails as a wrong value, while
// the text "570" fails as a wrong type. Control characters are escaped in the message.
TEST(ReadLaunchTargetArg, Forms) {
  const std::vector<ArgCase> cases = {
      {"steam", R"({"kind":"steam_uri","app_id":570})", "steam 570"},
      {"url", R"({"kind":"url","url":"steam://run/1","extra":true})", "url steam://run/1"},
      {"exe without args", R"({"kind":"executable","path":"C:\\g.exe"})", R"(exe C:\g.exe)"},
      {"exe with args", R"({"kind":"executable","path":"g","args":["a b","c"]})", "exe g [a b] [c]"},
      {"no kind", R"({"app_id":570})", "!missing field `kind`"},
      {"other kind", R"({"kind":"shell","cmd":"x"})",
       "!unknown variant `shell`, expected one of `steam_uri`, `executable`, `url`"},
      {"kind not text", R"({"kind":3})", "!invalid type: integer `3`, expected variant identifier"},
      {"app id as text", R"({"kind":"steam_uri","app_id":"570"})", "!invalid type: string \"570\", expected u32"},
      {"app id too big", R"({"kind":"steam_uri","app_id":4294967296})",
       "!invalid value: integer `4294967296`, expected u32"},
      {"missing app id", R"({"kind":"steam_uri"})", "!missing field `app_id`"},
      {"missing path", R"({"kind":"executable","args":[]})", "!missing field `path`"},
      {"args null", R"({"kind":"executable","path":"g","args":null})", "!invalid type: null, expected a sequence"},
      {"args one text", R"({"kind":"executable","path":"g","args":"a\u0001\u007f"})",
       R"(!invalid type: string "a\u{1}\u{7f}", expected a sequence)"},
      {"args a number", R"({"kind":"executable","path":"g","args":2.5e-7})",
       "!invalid type: floating point `2.5e-7`, expected a sequence"},
      {"args not texts", R"({"kind":"executable","path":"g","args":["a",1]})",
       "!invalid type: integer `1`, expected a string"},
      {"missing url", R"({"kind":"url"})", "!missing field `url`"},
      {"not an object", R"("steam")",
       "!invalid type: string \"steam\", expected internally tagged enum LaunchTargetArg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = util::parse_strict(c.json);
    // Broken JSON ends the test here, so the comparison below concerns the reader alone.
    ASSERT_TRUE(doc) << doc.error();
    auto arg = read_launch_target_arg(*doc);
    EXPECT_EQ(arg ? render(*arg) : "!" + arg.error(), c.expected);
  }
}

// A link is started as the file it names, in that file's folder.
TEST(LaunchTargetFromArg, ALinkStartsTheFileItNames) {
  // Following links takes real files, so this test uses a temporary folder and the real file
  // system facts.
  kavo::test::TempDir tmp;
  const auto game = tmp.write("Games/One/game", "#!/bin/sh\n");
  // The name has no .exe ending, so the execute bit is what makes the file acceptable as a
  // program.
  fs::permissions(game, fs::perms::owner_exec, fs::perm_options::add);
  fs::create_directories(tmp.path() / "links");
  fs::create_symlink(game, tmp.path() / "links" / "mygame");
  fs::create_symlink("/bin/sh", tmp.path() / "links" / "shell");
  FakeLauncher launcher;
  FakeClock clock{kT};
  auto target = launch_target_from_arg(ExecutableArg{(tmp.path() / "links/mygame").string(), {"-x"}});
  ASSERT_TRUE(target);
  ASSERT_TRUE(launch_game_target(*target, launcher, real_file_system_facts(), clock));
  const auto spawns = launcher.spawns();
  ASSERT_EQ(spawns.size(), 1u);
  // Both sides are compared in canonical form, because the temporary folder may itself be reached
  // through a link.
  EXPECT_EQ(spawns[0].program, fs::canonical(game));
  EXPECT_EQ(spawns[0].working_dir, fs::canonical(game).parent_path());

  // A link to a shell is no game, whatever it is called.
  EXPECT_FALSE(launch_target_from_arg(ExecutableArg{(tmp.path() / "links/shell").string(), {"-c", "id"}}));
  // Skips the argument step and hands over the link directly: launch_game_target has to follow the
  // link as well, or the harmless name "shell" would hide /bin/sh.
  EXPECT_FALSE(launch_game_target(ExecutableTarget{tmp.path() / "links/shell", {"-c", "id"}, std::nullopt}, launcher,
                                  real_file_system_facts(), clock));
  EXPECT_EQ(launcher.spawns().size(), 1u);
}

// Blanks and the newline around the path are trimmed before the file is looked up, and the parent
// folder becomes the working folder. The ending .EXE counts in upper case as well.
TEST(LaunchTargetFromArg, ExecutableIsTrimmedValidatedAndGetsItsFolder) {
  FakeFacts facts;
  facts.file("/games/x/Game.EXE").file("/games/readme");
  auto t = launch_target_from_arg(ExecutableArg{"  /games/x/Game.EXE\n", {"-a"}}, facts);
  ASSERT_TRUE(t);
  const auto& exe = std::get<ExecutableTarget>(*t);
  EXPECT_EQ(exe.path, "/games/x/Game.EXE");
  EXPECT_EQ(exe.args, std::vector<std::string>{"-a"});
  EXPECT_EQ(exe.working_dir, fs::path("/games/x"));

  auto refused = launch_target_from_arg(ExecutableArg{"/games/readme", {}}, facts);
  ASSERT_FALSE(refused);
  // At this step the error text has no "validation:" in front; launch_game_target adds that
  // prefix.
  EXPECT_EQ(refused.error().text(), "not_an_exe");

  facts.file("Game.exe");
  // A bare file name has no parent path, so the working folder stays unset instead of becoming an
  // empty path.
  auto bare = launch_target_from_arg(ExecutableArg{"Game.exe", {}}, facts);
  ASSERT_TRUE(bare);
  EXPECT_EQ(std::get<ExecutableTarget>(*bare).working_dir, std::nullopt);  // no parent folder

  auto steam = launch_target_from_arg(SteamUriArg{570}, facts);
  ASSERT_TRUE(steam);
  EXPECT_EQ(std::get<SteamAppTarget>(*steam).app_id, 570u);
}

}  // namespace
}  // namespace kavo::games
