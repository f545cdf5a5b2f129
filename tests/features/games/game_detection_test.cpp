/*
 * Checks game detection from its inputs to the sorted list of candidates. A store of bindings and
 * ignored processes, the installed Steam apps, a process list, file system facts and a clock go
 * into detect_games, and the tests read the snapshot it returns or its JSON. The fixture holds
 * those inputs as members, so a test fills them first and then calls run, which takes them as they
 * stand at that moment. Tests that pass a PassMemory compare its result with a pass that remembers
 * nothing. Name normalizing, candidate order, merging and JSON are also tested directly, and the
 * last test goes through the command table with real files under a temporary HOME.
 */
#include "features/games/game_detection.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "games_test_support.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_clock.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"

namespace kavo::games {
namespace {

namespace fs = std::filesystem;
using games_test::FakeFacts;
using kavo::test::TempDir;
using platform::fake::FakeClock;

// Cuts the file name off after the last separator of either kind, so one helper serves Windows and
// Linux paths: "C:\\RSI\\StarCitizen.exe" gives "StarCitizen.exe". A path without a separator is
// its own file name.
ObservedProcess proc(std::string path, std::uint32_t pid, std::optional<std::uint64_t> started = std::nullopt,
                     std::uint64_t memory = 0) {
  ObservedProcess p;
  const auto pos = path.find_last_of("/\\");
  p.executable_file_name = path.substr(pos == std::string::npos ? 0 : pos + 1);
  p.name = p.executable_file_name;
  // The path may be moved only here, after the file name has been cut out of it.
  p.executable_path = std::move(path);
  p.pid = pid;
  p.start_time_ms = started;
  p.memory_bytes = memory;
  return p;
}

// The same text goes into both name fields, so callers pass it in the normalized form, such as
// "mywow" for mywow.exe. With no path the binding can match by name alone.
UserGameProcessBinding binding_of(std::string game, std::string exe, std::optional<std::string> path) {
  UserGameProcessBinding b;
  b.game_id = std::move(game);
  b.game_name = "Bound";
  b.executable_name = exe;
  b.normalized_executable_name = exe;
  b.executable_path = std::move(path);
  return b;
}

// GoogleTest builds a new fixture for each test, so the store, the apps and the facts start fresh
// and the clock stands at 5000. Tests rely on that number for scanned_at, matched_at and the lapse
// of ignore entries.
struct Detect : ::testing::Test {
  FakeClock clock{5000};
  FakeFacts facts;
  GameDetectionStore store;
  std::vector<SteamInstalledApp> apps;
  // Passes no PassMemory, so each call judges the processes from scratch.
  GameDetectionSnapshot run(const std::vector<ObservedProcess>& ps) { return detect_games(store, apps, ps, facts, clock); }
};

// The suffix ".exe" is dropped only in lower case. In "Wow.EXE" it stays and its dot turns into a
// space, which gives "wow exe".
TEST(NormalizeGameName, Table) {
  EXPECT_EQ(normalize_game_name("StarCitizen.exe"), "starcitizen");
  EXPECT_EQ(normalize_game_name("RSI Launcher.exe"), "rsi launcher");
  EXPECT_EQ(normalize_game_name("ffxiv_dx11.exe"), "ffxiv dx11");
  EXPECT_EQ(normalize_game_name("Wow.EXE"), "wow exe");
  // Both copies of the suffix go, and the blanks around the name do not hide them.
  EXPECT_EQ(normalize_game_name(" a.exe.exe "), "a");
  // The three bytes are U+3000, the ideographic space, in UTF-8. Together with the plain space and
  // the dash it shrinks to a single space.
  EXPECT_EQ(normalize_game_name("a\xE3\x80\x80 -b"), "a b");
}

TEST_F(Detect, NothingFoundGivesAnEmptySnapshot) {
  auto s = run({});
  EXPECT_EQ(to_json(s).dump(), R"({"candidates":[],"errors":[],"platform":"windows","scanned_at":5000})");
}

// The command hands its snapshot over to the JSON: every field must come out as a copy has it.
TEST(DetectionJson, AMovedSnapshotAnswersTheSameJsonAsACopy) {
  // Sets the optional fields, so that each key of a candidate appears in the expected text and a
  // field lost in the move would show.
  GameCandidate full;
  full.game_id = "elden-ring";
  full.game_name = "Elden Ring";
  full.igdb_id = 7;
  full.status = "running";
  // 0.5 has an exact binary form and prints as it is; a value like 0.92f would print with many
  // digits.
  full.confidence = 0.5f;
  full.source = "user_binding";
  full.matched_at = 9;
  // Common string implementations keep short texts inside the object, where a moved-from value may
  // still look right. Text on the heap is really taken away by a move, so a field read after its
  // move would come out wrong.
  full.process_name = "a process name longer than any short string";
  full.pid = 3;
  full.process_started_at = 4;
  full.install_path = "/games/a folder with a long enough name";
  full.executable_path = "/games/a folder with a long enough name/game.exe";
  full.launcher = "steam";
  full.steam_app_id = 10;
  full.launch_uri = "steam://rungameid/10";
  full.guessed_name = "a guess";
  full.reason = "user_binding_exact_path";
  // Leaves the optional fields unset: their keys must be missing from the JSON, not null, while
  // confidence and matched_at are written as zero.
  GameCandidate sparse;
  sparse.status = "installed";
  sparse.source = "install_path";
  GameDetectionSnapshot s;
  s.scanned_at = 12;
  s.candidates = {full, sparse};
  s.errors = {"an error text longer than a short string"};
  const std::string copied = to_json(s).dump();
  // The temporary copy selects the moving form of to_json, and s itself stays whole.
  EXPECT_EQ(to_json(GameDetectionSnapshot(s)).dump(), copied);
  EXPECT_EQ(copied, R"({"candidates":[{"confidence":0.5,"executable_path":"/games/a folder with a long enough name/game.exe",)"
                    R"("game_id":"elden-ring","game_name":"Elden Ring","guessed_name":"a guess","igdb_id":7,)"
                    R"("install_path":"/games/a folder with a long enough name","launch_uri":"steam://rungameid/10",)"
                    R"("launcher":"steam","matched_at":9,"pid":3,"process_name":"a process name longer than any short string",)"
                    R"("process_started_at":4,"reason":"user_binding_exact_path","source":"user_binding","status":"running",)"
                    R"("steam_app_id":10},{"confidence":0.0,"matched_at":0,"source":"install_path","status":"installed"}],)"
                    R"("errors":["an error text longer than a short string"],"platform":"windows","scanned_at":12})");
}

// Both programs belong to star-citizen. The entry keeps the pid and name of the first process but
// takes the smaller start time, min(300, 100) = 100, so the start shown need not be that of the
// pid shown.
TEST_F(Detect, KnownGameProcessesMergeIntoOneCandidateWithTheEarlierStart) {
  auto s = run({proc("C:\\RSI\\StarCitizen.exe", 1, 300), proc("C:\\RSI\\RSI Launcher.exe", 2, 100)});
  ASSERT_EQ(s.candidates.size(), 1u);
  const auto& c = s.candidates[0];
  EXPECT_EQ(c.game_id, "star-citizen");
  EXPECT_EQ(c.confidence, 0.92f);
  EXPECT_EQ(c.pid, 1u);
  EXPECT_EQ(c.process_name, "StarCitizen.exe");
  EXPECT_EQ(c.process_started_at, 100u);
  EXPECT_EQ(c.matched_at, 5000u);
}

// A binding by name scores 0.94 and so outranks the alias match for the same game id. Running both
// orders shows that the better match owns the merged entry, whether it arrives first or has to
// replace the other.
TEST_F(Detect, BindingWinsOverAliasWhicheverComesFirst) {
  store.user_bindings.push_back(binding_of("wow", "mywow", std::nullopt));
  for (bool binding_first : {true, false}) {
    std::vector ps{proc("C:\\x\\mywow.exe", 1), proc("C:\\y\\WowClassic.exe", 2)};
    if (!binding_first) std::swap(ps[0], ps[1]);
    auto s = run(ps);
    ASSERT_EQ(s.candidates.size(), 1u) << binding_first;
    EXPECT_EQ(s.candidates[0].source, "user_binding");
    EXPECT_EQ(s.candidates[0].confidence, 0.94f);
    EXPECT_EQ(s.candidates[0].pid, 1u);
  }
}

// Bindings are tried in list order, each by path and by name, rather than all paths first and then
// all names. Names such as "q" and "zzz" cannot match the running x.exe, so in those cases the
// path alone decides. Paths compare without regard to letter case.
TEST_F(Detect, BindingMatchPrecedence) {
  struct Case {
    std::vector<UserGameProcessBinding> bindings;
    std::string running;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      // An earlier name match beats a later exact path.
      {{binding_of("a", "x", "C:\\Other\\x.exe"), binding_of("b", "zzz", "C:\\Games\\X\\x.exe")}, "C:\\Games\\X\\x.exe",
       "user_binding_exe_name"},
      {{binding_of("a", "q", "C:\\Games\\X\\x.exe")}, "c:\\games\\x\\X.EXE", "user_binding_exact_path"},
      {{binding_of("a", "q", "C:/Games/X/x.exe")}, "c:\\games\\x\\X.EXE", std::nullopt},  // separators not unified
      {{binding_of("a", "q", "C:/Games/X/x.exe")}, "/home/u/x.exe", std::nullopt},
  };
  for (const auto& c : cases) {
    store.user_bindings = c.bindings;
    auto s = run({proc(c.running, 1)});
    // An unbound process may still come out as a candidate from another source, so an empty list
    // is not the test for "no binding matched"; the source is.
    const bool bound = !s.candidates.empty() && s.candidates[0].source == "user_binding";
    ASSERT_EQ(bound, c.reason.has_value()) << c.running;
    if (bound) {
      EXPECT_EQ(s.candidates[0].reason, c.reason);
    }
  }
}

// Follows from the name rule above: "Wow.EXE" becomes "wow exe", which is no alias, while
// "Wow.exe" becomes "wow". The folder C:\w gives the heuristic nothing to go on either, so the
// first list is empty.
TEST_F(Detect, UpperCaseExtensionDoesNotMatchAnAlias) {
  auto upper = proc("C:\\w\\Wow.EXE", 1);
  EXPECT_TRUE(run({upper}).candidates.empty());
  EXPECT_EQ(run({proc("C:\\w\\Wow.exe", 1)}).candidates.at(0).game_id, "wow");
}

TEST_F(Detect, SteamAppsRunningInstalledAndExcluded) {
  TempDir tmp;
  auto app = [&](std::uint32_t id, std::string name, fs::path lib) {
    SteamInstalledApp a;
    a.app_id = id;
    a.name = std::move(name);
    a.library_path = lib;
    a.install_path = lib / "steamapps" / "common" / a.name;
    fs::create_directories(a.install_path);
    facts.folder(a.install_path.string());
    return a;
  };
  // App 20 is listed in two libraries, and the order matters: the entry from L1 comes first and is
  // the one expected to survive.
  apps = {app(10, "Run", tmp.path() / "L1"), app(20, "Idle", tmp.path() / "L1"), app(20, "Idle", tmp.path() / "L2"),
          app(480, "Spacewar", tmp.path() / "L1"), app(30, "Gone", tmp.path() / "L1")};
  // Starts the facts over, because the lambda has registered every folder, that of app 30
  // included. The loop then registers all but that one. Its directory does exist on disk, so the
  // result shows that the facts decide what is installed, not the real file system.
  facts = FakeFacts();
  for (const auto& a : apps)
    if (a.app_id != 30) facts.folder(a.install_path.string());

  // The program of app 10 lies in a subfolder of the install folder, so the match works by the
  // path being below that folder, not by the program's name or its direct parent.
  auto s = run({proc((apps[0].install_path / "bin" / "run").string(), 7, 40),
                proc((apps[3].install_path / "Spacewar" / "spacewar").string(), 8)});
  ASSERT_EQ(s.candidates.size(), 3u) << to_json(s).dump();
  EXPECT_EQ(s.candidates[0].status, "running");
  EXPECT_EQ(s.candidates[0].steam_app_id, 10u);
  EXPECT_EQ(s.candidates[0].launch_uri, "steam://rungameid/10");
  EXPECT_EQ(s.candidates[0].install_path, apps[0].install_path.string());
  // A Steam match carries no game id here; steam_app_id is what identifies it.
  EXPECT_EQ(s.candidates[0].game_id, std::nullopt);
  // Spacewar's executable goes on to the heuristic: a Steam library path.
  EXPECT_EQ(s.candidates[1].status, "unknown_running");
  EXPECT_EQ(s.candidates[1].steam_app_id, std::nullopt);
  // App 20 once, from the first library; 10 runs, 480 is excluded, 30 is gone.
  EXPECT_EQ(s.candidates[2].status, "launchable");
  EXPECT_EQ(s.candidates[2].steam_app_id, 20u);
  EXPECT_EQ(s.candidates[2].install_path, apps[1].install_path.string());
}

// A Wine process has two paths, and each serves another purpose: the Windows one supplies the file
// name for the name rules, the host one is matched against Steam's folders and reported. The
// install folder is not registered in the facts, so the match rests on comparing paths.
TEST_F(Detect, WineProcessKeepsItsWindowsNameAndMatchesByItsHostPath) {
  SteamInstalledApp a;
  a.app_id = 367520;
  a.name = "Hollow Knight";
  a.install_path = "/home/u/.local/share/Steam/steamapps/common/Hollow Knight";
  apps = {a};
  platform::process::ProcessInfo wine;
  wine.pid = 3;
  wine.name = "Hollow_Knight.exe";
  wine.executable_path = "/home/u/.local/share/Steam/steamapps/common/Hollow Knight/hollow_knight.exe";
  wine.windows_path = "Z:\\home\\u\\.local\\share\\Steam\\steamapps\\common\\Hollow Knight\\Hollow_Knight.exe";
  const auto observed = observe(wine);
  // The host path ends in "hollow_knight.exe", so the capitals prove that the name was not cut
  // from it.
  EXPECT_EQ(observed.executable_file_name, "Hollow_Knight.exe");  // the name rules see Windows' name
  auto s = run({observed});
  ASSERT_EQ(s.candidates.size(), 1u);
  EXPECT_EQ(s.candidates[0].steam_app_id, 367520u);
  EXPECT_EQ(s.candidates[0].executable_path, wine.executable_path);
}

// Two tools carry the steam_tool flag, one of them with an id of its own choosing, and the runtime
// is recognized without the flag. Programs below these folders must give no candidate at all, not
// even through the heuristic, which is where Spacewar's program ends up.
TEST_F(Detect, NothingRunningFromASteamToolIsAGameAndToolsAreNeverLaunchable) {
  auto app = [&](std::uint32_t id, std::string name, bool tool) {
    SteamInstalledApp a;
    a.app_id = id;
    a.name = name;
    a.install_path = "/home/u/.local/share/Steam/steamapps/common/" + name;
    a.steam_tool = tool;
    facts.folder(a.install_path.string());
    return a;
  };
  apps = {app(2348590, "Proton 8.0", true), app(1628350, "SteamLinuxRuntime_sniper", false),
          app(4000001, "Proton Next", true), app(480, "Spacewar", false), app(620, "Portal 2", false)};
  const std::string common = "/home/u/.local/share/Steam/steamapps/common/";
  // 900 << 20 is 943,718,400 bytes. High memory raises a heuristic score, so a Proton program that
  // slipped past the tool check would have every chance to show up in the list.
  auto s = run({proc(common + "Proton 8.0/files/bin/proton-run", 1, std::nullopt, 900ull << 20),
                proc(common + "SteamLinuxRuntime_sniper/pressure-vessel/bin/steam-runtime-supervisor", 2),
                proc(common + "Proton Next/files/bin/protonnext", 3, std::nullopt, 900ull << 20),
                proc(common + "Spacewar/spacewar", 4)});
  std::vector<std::string> found;
  for (const auto& c : s.candidates) found.push_back(c.status + ":" + c.guessed_name.value_or(c.game_name.value_or("")));
  // Spacewar keeps the Windows rule (on to the heuristic); only Portal 2 is launchable.
  EXPECT_EQ(found, (std::vector<std::string>{"unknown_running:Spacewar", "launchable:Portal 2"}));
}

// Each step changes one input that a remembered verdict depends on and expects the next pass to
// notice. Keeping a verdict past such a change would make the remembered pass differ from the
// fresh one.
TEST_F(Detect, RememberedVerdictsFollowTheStoreTheAppsTheClockAndTheMemory) {
  facts.set_env("HOME", "/home/u");
  const std::string common = "/home/u/.local/share/Steam/steamapps/common/";
  SteamInstalledApp run_app;
  run_app.app_id = 10;
  run_app.name = "Run";
  run_app.install_path = common + "Run";
  facts.folder(run_app.install_path.string());
  apps = {run_app};
  // The three processes stand for three verdicts: a Steam match by path, a heuristic match helped
  // by memory, and a program that matches nothing until a binding names it.
  std::vector ps{proc(common + "Run/bin/run", 1), proc("/home/u/Games/Quest/quest", 2, std::nullopt, 900ull << 20),
                 proc("C:\\x\\mygame.exe", 3)};

  PassMemory remembered;
  // Runs the pass with memory first and then one without, and wants equal JSON, so every call
  // checks the memory as well as the list it returns.
  auto statuses = [&] {
    auto kept = detect_games(store, apps, ps, facts, clock, &remembered);
    const auto fresh = run(ps);
    EXPECT_EQ(to_json(kept).dump(), to_json(fresh).dump());
    std::vector<std::string> out;
    for (const auto& c : kept.candidates) out.push_back(std::to_string(*c.pid) + ":" + c.status + ":" + *c.reason);
    return out;
  };
  using Found = std::vector<std::string>;
  const Found first{"1:running:steam_manifest_running_path", "2:unknown_running:games_root+folder_resembles_exe+memory_high"};
  EXPECT_EQ(statuses(), first);
  // Nothing has changed since the last call, so this pass can answer from what it remembers.
  EXPECT_EQ(statuses(), first);

  // Process 3 had the verdict "no game" remembered, which the new binding must overturn. It also
  // sorts ahead of the Steam match.
  store.user_bindings.push_back(binding_of("g", "mygame", std::nullopt));
  EXPECT_EQ(statuses().front(), "3:running:user_binding_exe_name");
  // The entry runs until 6000 and the clock stands at 5000, so quest is hidden and processes 3 and
  // 1 remain.
  store.ignored_processes.push_back({"quest", std::nullopt, IgnoreMode::IgnoreOnce, 0, 6000});
  EXPECT_EQ(statuses().size(), 2u);
  clock.set(7000);  // the entry has lapsed
  EXPECT_EQ(statuses().size(), 3u);
  // With the memory gone, only the memory part of the reason drops out; the folder parts still
  // make process 2 a candidate.
  ps[1].memory_bytes = 0;
  EXPECT_EQ(statuses().back(), "2:unknown_running:games_root+folder_resembles_exe");
  apps.clear();  // the program in Steam's folder is left to the heuristic, and its name is too short
  EXPECT_EQ(statuses(), (Found{"3:running:user_binding_exe_name", "2:unknown_running:games_root+folder_resembles_exe"}));
}

// A folder's listing may be reused only while its modification time is the same, so a game
// installed between two passes must be found although the memory holds an empty listing.
TEST_F(Detect, ARememberedFolderListingHoldsOnlyWhileTheFolderKeepsItsStamp) {
  TempDir tmp;
  const fs::path home = tmp.path() / "home";
  const fs::path programs = home / ".wine/drive_c/Program Files (x86)";
  games_test::TreeFacts tree;
  tree.set_env("HOME", home.string());
  fs::create_directories(programs);
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // Creating the folder stamped it with the present time, so the old stamp has to be set after
  // that.
  fs::last_write_time(programs, day_ago);
  PassMemory remembered;
  auto installed = [&] {
    const auto kept = detect_games(store, apps, {}, tree, clock, &remembered);
    EXPECT_EQ(to_json(kept).dump(), to_json(detect_games(store, apps, {}, tree, clock)).dump());
    std::vector<std::string> out;
    for (const auto& c : kept.candidates) out.push_back(*c.game_id);
    return out;
  };
  EXPECT_TRUE(installed().empty());
  EXPECT_TRUE(installed().empty());
  // Adds an entry to the folder, which makes the file system restamp it; the next line overrides
  // that stamp.
  tmp.write(programs / "Diablo IV/Diablo IV.exe", "MZ");
  // The new stamp is 25 hours old, older than the remembered one of 24 hours. A check for "newer
  // than before" would miss it; only a check for "different" finds the game.
  fs::last_write_time(programs, day_ago - std::chrono::hours(1));  // another stamp, and an old one
  EXPECT_EQ(installed(), std::vector<std::string>{"diablo-iv"});
}

TEST_F(Detect, KnownGamesInsideWinePrefixes) {
  TempDir tmp;
  const fs::path home = tmp.path() / "home";
  const fs::path steam = home / ".local/share/Steam";
  games_test::TreeFacts tree;
  tree.set_env("HOME", home.string());
  // ~/.wine with an empty drive_c, a Lutris prefix with Diablo IV, a Bottles bottle with
  // World of Warcraft in a user's folder, and a Steam compatdata prefix with the RSI launcher.
  fs::create_directories(home / ".wine/drive_c/Program Files");
  tmp.write(home / "Games/diablo-iv/drive_c/Program Files (x86)/Diablo IV/Diablo IV.exe", "MZ");
  // Named like a game but without a drive_c, so it must not be taken for a prefix.
  fs::create_directories(home / "Games/not-a-prefix/Diablo IV");
  tmp.write(home / ".local/share/bottles/bottles/Wow/drive_c/Program Files/World of Warcraft/_retail_/Wow.exe", "MZ");
  tmp.write(steam / "steamapps/compatdata/123/pfx/drive_c/Program Files/Roberts Space Industries/RSI Launcher/RSI Launcher.exe", "MZ");
  tmp.write(home / "Games/heroic-ffxiv/drive_c/users/steamuser/AppData/Local/x.txt", "");  // LOCALAPPDATA, unused by the table
  // The app id equals the name of the compatdata folder, and library_path names the library that
  // holds it.
  SteamInstalledApp game;
  game.app_id = 123;
  game.name = "Some Game";
  game.library_path = steam;
  game.install_path = steam / "steamapps/common/Some Game";
  apps = {game};

  // Called directly because run would pass the fixture's facts instead of the tree on disk.
  auto s = detect_games(store, apps, {}, tree, clock);
  // Paths are written relative to home, since the temporary folder differs from run to run.
  std::vector<std::string> installed;
  for (const auto& c : s.candidates)
    if (c.status == "installed") installed.push_back(*c.game_id + "=" + fs::relative(*c.install_path, home).string());
  EXPECT_EQ(installed, (std::vector<std::string>{
                           "diablo-iv=Games/diablo-iv/drive_c/Program Files (x86)/Diablo IV/Diablo IV.exe",
                           "star-citizen=.local/share/Steam/steamapps/compatdata/123/pfx/drive_c/Program Files/Roberts "
                           "Space Industries/RSI Launcher/RSI Launcher.exe",
                           "wow=.local/share/bottles/bottles/Wow/drive_c/Program Files/World of Warcraft/_retail_/Wow.exe"}))
      << to_json(s).dump();
}

TEST_F(Detect, KnownGamesAtDefaultPaths) {
  facts.set_env("ProgramFiles", "C:\\PF");
  facts.file("C:\\PF\\Diablo IV\\Diablo IV.exe");
  facts.file("C:\\PF\\World of Warcraft\\_retail_\\Wow.exe");
  // The game and its launcher are both present, yet star-citizen must appear once, with the path
  // of the game itself.
  facts.file("C:\\PF\\Roberts Space Industries\\StarCitizen\\LIVE\\StarCitizen.exe");
  facts.file("C:\\PF\\Roberts Space Industries\\RSI Launcher\\RSI Launcher.exe");
  store.user_bindings.push_back(binding_of("wow", "wowbound", std::nullopt));
  // This binding has another game id, so running it does not hide the installed Diablo IV.
  store.user_bindings.push_back(binding_of("other", "diablobound", std::nullopt));

  auto s = run({proc("C:\\x\\wowbound.exe", 1), proc("C:\\x\\diablobound.exe", 2)});
  std::vector<std::string> installed;
  for (const auto& c : s.candidates)
    if (c.status == "installed") installed.push_back(*c.game_id + "=" + *c.install_path);
  // wow runs through a binding with its slug; ProgramFiles(x86) is unset, so its paths are skipped.
  EXPECT_EQ(installed, (std::vector<std::string>{
                           "diablo-iv=C:\\PF\\Diablo IV\\Diablo IV.exe",
                           "star-citizen=C:\\PF\\Roberts Space Industries\\StarCitizen\\LIVE\\StarCitizen.exe"}));
}

GameCandidate cand(std::string status, float confidence, std::optional<std::string> name = std::nullopt) {
  GameCandidate c;
  c.status = std::move(status);
  c.confidence = confidence;
  c.game_name = std::move(name);
  return c;
}

// Status ranks first: a status outside the four known ones comes last even with confidence 1.0.
// Among equals the higher confidence leads, and at 0.92 the candidate without a name comes before
// "B".
TEST(CompareCandidates, StatusThenConfidenceThenName) {
  std::vector list{cand("installed", 0.68f), cand("launchable", 0.76f), cand("unknown_running", 0.55f),
                   cand("running", 0.92f, "B"), cand("running", 0.98f), cand("running", 0.92f),
                   cand("other", 1.0f)};
  std::ranges::stable_sort(list, compare_candidates);
  std::vector<std::string> order;
  for (const auto& c : list) order.push_back(c.status + ":" + c.game_name.value_or("-"));
  EXPECT_EQ(order, (std::vector<std::string>{"running:-", "running:-", "running:B", "unknown_running:-",
                                             "launchable:-", "installed:-", "other:-"}));
  // The first two entries both print as "running:-", so the confidence tells which of them leads.
  EXPECT_EQ(list[0].confidence, 0.98f);
}

// Candidates merge when status and game id agree. The better one replaces the entry, but a start
// time it lacks is carried over: b has none and ends up with the 50 of a.
TEST(UpsertCandidate, KeysAndConfidence) {
  std::vector<GameCandidate> list;
  auto a = cand("running", 0.92f);
  a.game_id = "g";
  a.process_started_at = 50;
  upsert_candidate(list, a);
  auto b = cand("running", 0.98f);
  b.game_id = "g";
  b.pid = 9;
  upsert_candidate(list, b);  // higher: replaces, keeps the known start
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].pid, 9u);
  EXPECT_EQ(list[0].process_started_at, 50u);
  auto c = cand("installed", 0.5f);
  c.game_id = "g";
  upsert_candidate(list, c);  // other status: another key
  auto d = cand("running", 0.1f);
  // The process name equals the others' game id, so a key made of the bare text would wrongly
  // merge them.
  d.process_name = "g";
  upsert_candidate(list, d);  // no game id never merges with one that has it
  EXPECT_EQ(list.size(), 3u);
}

// The pids are numbered by expected rank, so the survivors must read 1 to 5. By the scores noted
// beside them, a games folder alone gives 0.42, and a matching folder name or high memory lifts
// that to 0.50. Both together give 0.55, not 0.58.
TEST_F(Detect, AtMostFiveUnknownProcessesSurvive) {
  constexpr std::uint64_t kHigh = 900ull * 1024 * 1024;
  // 0.55, 0.50, 0.50, 0.42, 0.40, 0.35, 0.32 in an order that the limit must sort out.
  auto s = run({
      proc("C:\\Program Files\\Quest Six\\Quest Six.exe", 6),          // 0.35
      proc("D:\\Games\\Alpha\\Alpha.exe", 1, std::nullopt, kHigh),     // 0.55
      proc("C:\\Program Files\\Microsoft X\\Seven\\seven.exe", 7, std::nullopt, kHigh),  // 0.32
      proc("D:\\Games\\Bravo\\Bravo.exe", 2),                          // 0.50
      proc("D:\\Games\\Foo\\three.exe", 3, std::nullopt, kHigh),      // 0.50
      proc("D:\\Games\\Bar\\four.exe", 4),                             // 0.42
      proc("C:\\Program Files\\Quest Five\\Quest Five.exe", 5, std::nullopt, kHigh),  // 0.40
  });
  std::vector<std::uint32_t> pids;
  for (const auto& c : s.candidates) pids.push_back(*c.pid);
  EXPECT_EQ(pids, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(s.candidates[2].reason, "games_root+memory_high");
  EXPECT_EQ(s.candidates[0].guessed_name, "Alpha");
}

// The float is widened to double before printing, so 0.98f appears as 0.9800000190734863. Doing
// the arithmetic or the output in double from the start would change these texts.
TEST(SnapshotJson, ConfidencesAndLeftOutKeys) {
  const std::pair<float, std::string> cases[] = {
      {0.98f, "0.9800000190734863"}, {0.94f, "0.9399999976158142"}, {0.92f, "0.9200000166893005"},
      {0.88f, "0.8799999952316284"}, {0.76f, "0.7599999904632568"}, {0.68f, "0.6800000071525574"},
      {0.55f, "0.550000011920929"},  {0.50f, "0.5"},                {0.42f, "0.41999998688697815"},
      {0.40f, "0.4000000059604645"}, {0.35f, "0.3499999940395355"}, {0.32f, "0.3199999928474426"}};
  for (const auto& [f, text] : cases) {
    auto c = cand("running", f);
    c.source = "process";
    c.matched_at = 3;
    EXPECT_EQ(util::write_compact(to_json(c)),
              R"({"confidence":)" + text + R"(,"matched_at":3,"source":"process","status":"running"})");
  }
  // The fallback takes no clock, so its scan time is 0.
  EXPECT_EQ(util::write_compact(fallback_snapshot_json()),
            R"({"candidates":[],"errors":["serialize_failed"],"platform":"windows","scanned_at":0})");
}

// The whole pass through the command table: a Steam tree under $HOME, a store with a
// binding, and a fake process list.
TEST(DetectGamesSnapshotCommand, FakeSteamTreeAndProcessList) {
  TempDir tmp;
  const fs::path home = tmp.path() / "home";
  const fs::path steam = home / ".steam" / "steam";
  const auto acf = [](std::uint32_t id, std::string name, std::string dir) {
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(id) + "\"\n\t\"name\"\t\t\"" + name +
           "\"\n\t\"installdir\"\t\t\"" + dir + "\"\n\t\"UserConfig\"\n\t{\n\t\t\"name\"\t\t\"" + name + "\"\n\t}\n}\n";
  };
  tmp.write(steam / "steamapps" / "appmanifest_620.acf", acf(620, "Portal 2", "Portal 2"));
  tmp.write(steam / "steamapps" / "appmanifest_400.acf", acf(400, "Portal", "Portal"));
  tmp.write(steam / "steamapps" / "appmanifest_228980.acf", acf(228980, "Steamworks Common Redistributables", "Redist"));
  // A manifest that cannot be read must neither stop the others from loading nor add to the
  // errors, which are expected to be empty below.
  tmp.write(steam / "steamapps" / "appmanifest_999.acf", "\"appid\" { { {\n\"name");  // broken
  fs::create_directories(steam / "steamapps" / "common" / "Portal 2");
  fs::create_directories(steam / "steamapps" / "common" / "Portal");
  fs::create_directories(steam / "steamapps" / "common" / "Redist");

  const char* old_home = std::getenv("HOME");
  // Copies the value at once, because the pointer from getenv may no longer be valid after setenv.
  // Later the pointer is only tested for null.
  const std::string saved = old_home ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);

  platform::fake::FakeApp app{{"main"}, tmp.path() / "data"};
  test::FakeServices fakes;
  const std::string portal2 = (steam / "steamapps" / "common" / "Portal 2" / "portal2_linux").string();
  // Start times are given in seconds here and come out in milliseconds: 1700000100 is reported as
  // 1700000100000. Process 3 has no path, and process 4 is named after Wine's loader, so only its
  // path leads to the game.
  fakes.processes.set_processes({
      {1, "systemd", "/usr/lib/systemd/systemd", 100, 1000},
      {2, "portal2_linux", portal2, 1700000000, 2'000'000'000},
      {3, "gone", std::nullopt, 0, 0},
      {4, "wine64-preload", "C:\\Games\\Hollow Knight\\hollow_knight.exe", 1700000100, 300'000'000},
      {5, "bash", "/bin/bash", 1, 1},
  });
  {
    // The enclosing block ends the driver's life before HOME is put back.
    test::CommandDriver driver{app, fakes};
    // The bound file lies in the temporary folder, not at the path that process 4 runs from. The
    // path therefore cannot match, and the expected reason is the name.
    auto bound = driver.call("bind_game_executable",
                             util::Json{{"args", {{"game_id", "hk"}, {"game_name", "Hollow Knight"},
                                                  {"executable_path", (tmp.write("hk/hollow_knight.exe", "MZ")).string()}}}});
    ASSERT_TRUE(bound.result) << bound.result.error();
    auto a = driver.call("detect_games_snapshot");
    ASSERT_TRUE(a.result) << a.result.error();
    const auto& s = *a.result;
    EXPECT_EQ(s["platform"], "windows");
    EXPECT_EQ(s["errors"], util::Json::array());
    // Hollow Knight and Portal 2 run and Portal is only installed. The redistributables have a
    // folder too but are no game, and the system processes give nothing.
    ASSERT_EQ(s["candidates"].size(), 3u) << s.dump();
    const auto& hk = s["candidates"][0];
    EXPECT_EQ(hk["game_id"], "hk");
    EXPECT_EQ(hk["reason"], "user_binding_exe_name");
    EXPECT_EQ(hk["process_started_at"], 1700000100000ull);
    const auto& p2 = s["candidates"][1];
    EXPECT_EQ(p2["steam_app_id"], 620);
    EXPECT_EQ(p2["reason"], "steam_manifest_running_path");
    EXPECT_EQ(p2["pid"], 2);
    EXPECT_EQ(s["candidates"][2]["status"], "launchable");
    EXPECT_EQ(s["candidates"][2]["game_name"], "Portal");
    EXPECT_EQ(s["candidates"][2]["launch_uri"], "steam://rungameid/400");
  }
  // A HOME that was unset before is removed again rather than left as an empty text.
  if (old_home) ::setenv("HOME", saved.c_str(), 1);
  else ::unsetenv("HOME");
}

}  // namespace
}  // namespace kavo::games
