/*
 * Checks how installed Steam apps are found: the parsers for the library list and the app
 * manifests run on strings, then whole scans run over a Steam tree built in a temp folder. A scan
 * picks its root from the environment, adds the libraries that libraryfolders.vdf lists and makes
 * an app of each manifest it can use. The later tests hand one SteamManifestCache to scan after
 * scan and change files in between, to show when a remembered manifest may stand in for a fresh
 * read. File times decide that, so these tests set them by hand.
 */
#include "features/games/steam_library.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "games_test_support.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

namespace kavo::games {
namespace {

namespace fs = std::filesystem;
using games_test::FakeFacts;
using kavo::test::TempDir;

TEST(UnescapeVdfString, PairsOnly) {
  EXPECT_EQ(unescape_vdf_string(R"(D:\\SteamLibrary)"), R"(D:\SteamLibrary)");
  // Of three backslashes the first two become one and the third has no partner and stays, so two
  // are left.
  EXPECT_EQ(unescape_vdf_string(R"(a\\\b)"), R"(a\\b)");
  // An escaped quote and "\n" keep their backslash; neither turns into a quote or a line break.
  EXPECT_EQ(unescape_vdf_string(R"(a\"b\n)"), R"(a\"b\n)");
}

TEST(VdfLibraryPaths, Table) {
  // The key is found at whatever depth it stands, in this exact case, and its value may follow on
  // a later line. When something else follows, as in the "x" row, that key is dropped and the
  // search goes on. A value that is never closed runs to the end of the text, and an escaped quote
  // does not end one.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"\"0\" { \"path\"\t\t\"D:\\\\SteamLibrary\" }", {"D:\\SteamLibrary"}},
      {"\"path\"\n\r \"/mnt/games\"", {"/mnt/games"}},
      {"\"path\" x \"path\" \"/a\"", {"/a"}},
      {"\"path\" \"/open", {"/open"}},
      {"\"path\"", {}},
      {"\"PATH\" \"/x\"", {}},
      {"\"path\" \"a\\\"b\" \"path\" \"c\"", {"a\\\"b", "c"}},
  };
  for (const auto& [text, paths] : cases) EXPECT_EQ(vdf_library_paths(text), paths) << text;
}

TEST(ParseAppManifest, Table) {
  auto m = [](std::uint32_t id, std::string name, std::string dir) {
    return std::optional<SteamManifest>(SteamManifest{id, std::move(name), std::move(dir)});
  };
  // All three keys must be present, though name and installdir may be empty. The id has to fit 32
  // bits: 4294967295 passes and 4294967296 does not; a leading "+" is accepted, a "-" or trailing
  // letters are not. A later usable value replaces an earlier one even from inside a nested block,
  // so "A" gives way to "B", and the bad id "x" does not stop the 7 after it. Unlike in the
  // library list, a value must share the line with its key.
  const std::pair<std::string, std::optional<SteamManifest>> cases[] = {
      {"\"AppState\"\n{\n\t\"appid\"\t\t\"570\"\n\t\"name\"\t\t\"Dota 2\"\n\t\"installdir\"\t\t\"dota 2 beta\"\n}",
       m(570, "Dota 2", "dota 2 beta")},
      {"\"appid\" \"+570\" \"name\" \"N\" \"installdir\" \"d\"", m(570, "N", "d")},
      {"\"appid\" \"-570\" \"name\" \"N\" \"installdir\" \"d\"", std::nullopt},
      {"\"appid\" \"57a\" \"name\" \"N\" \"installdir\" \"d\"", std::nullopt},
      {"\"appid\" \"\" \"name\" \"N\" \"installdir\" \"d\"", std::nullopt},
      {"\"appid\" \"4294967296\" \"name\" \"N\" \"installdir\" \"d\"", std::nullopt},
      {"\"appid\" \"4294967295\" \"name\" \"\" \"installdir\" \"\"", m(4294967295u, "", "")},
      {"\"AppID\" \"570\" \"name\" \"N\" \"installdir\" \"d\"", std::nullopt},
      {"\"appid\" \"1\" \"name\" \"N\"", std::nullopt},
      {"\"appid\" \"1\" \"name\" \"A\" \"x\" { \"name\" \"B\" } \"installdir\" \"d\"", m(1, "B", "d")},
      {"\"appid\" \"x\" \"appid\" \"7\" \"name\" \"N\" \"installdir\" \"d\"", m(7, "N", "d")},
      {"\"appid\"\n\"7\" \"name\" \"N\" \"installdir\" \"d\"", std::nullopt},  // value on the next line
      {"\"appid\" \"7\" \"name\" \"a\\\"b\" \"installdir\" \"d\"", m(7, "a\\\"b", "d")},
      {"\"appid\" \"7\" \"name\" \"N\" \"installdir\" \"d\" \"broken", m(7, "N", "d")},  // key never closed
      {"}}}{{\"appid\" { \"7\" \"name\" }", std::nullopt},  // nesting that makes no sense
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_app_manifest(text), want) << text;
}

TEST(SameLibraryPath, Table) {
  // Drive letters compare without case and a trailing separator is ignored. Linux paths fold
  // repeated slashes but keep their case, and a leading slash is never dropped.
  EXPECT_TRUE(same_library_path("D:\\SteamLibrary", "d:\\SteamLibrary\\"));
  EXPECT_TRUE(same_library_path("/home/u/Steam", "/home/u//Steam/"));
  EXPECT_FALSE(same_library_path("/home/u/Steam", "/home/u/steam"));
  EXPECT_FALSE(same_library_path("/a", "a"));
}

// Puts name and folder in as they are, without escaping, so callers must pass text free of quotes
// and backslashes.
std::string manifest(std::uint32_t id, const std::string& name, const std::string& dir) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(id) + "\"\n\t\"name\"\t\t\"" + name +
         "\"\n\t\"installdir\"\t\t\"" + dir + "\"\n}\n";
}

// HOME points into the temp folder and no other variable is set, so a Steam install of the
// machine's own is not found through the environment. env holds variables but no paths; the trees
// are real files on disk. The paths build on one another, so their declaration order must stay.
struct SteamTree : ::testing::Test {
  TempDir tmp;
  fs::path home = tmp.path() / "home";
  fs::path root = home / ".local" / "share" / "Steam";
  fs::path second = tmp.path() / "lib2";
  FakeFacts env;
  SteamTree() { env.set_env("HOME", home.string()); }
};

TEST_F(SteamTree, ScansRootAndListedLibrariesOnceEach) {
  // Three entries name two libraries: the root with a slash added, the second library, and the
  // second again with two slashes. Scanning by spelling alone would list their apps twice.
  tmp.write(root / "steamapps" / "libraryfolders.vdf",
            "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + root.string() + "/\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                second.string() + "\"\n\t}\n\t\"2\"\n\t{\n\t\t\"path\"\t\t\"" + second.string() + "//\"\n\t}\n}\n");
  tmp.write(root / "steamapps" / "appmanifest_570.acf", manifest(570, "Dota 2", "dota 2 beta"));
  // This manifest and the next would parse; their file names alone rule them out, one by the case
  // of the prefix and one by the case of the extension.
  tmp.write(root / "steamapps" / "AppManifest_571.acf", manifest(571, "Wrong case", "w"));
  tmp.write(root / "steamapps" / "appmanifest_572.ACF", manifest(572, "Wrong case", "w"));
  tmp.write(root / "steamapps" / "appmanifest_573.acf", "\"appid\" \"573\" \"name\" \"no dir\"");
  tmp.write(root / "steamapps" / "appmanifest_574.acf", std::string("\"appid\" \"574\" \xFF"));  // not UTF-8
  // The valid text comes first and the padding takes the file past the limit, so reading just the
  // first part would still yield an app. An oversized file must be skipped whole.
  tmp.write(root / "steamapps" / "appmanifest_575.acf",
            manifest(575, "Huge", "h") + std::string(kMaxSteamFileBytes, ' '));
  // The same app id as in the root: an app installed in two libraries is reported for both, since
  // duplicates are judged by library and not by id.
  tmp.write(second / "steamapps" / "appmanifest_570.acf", manifest(570, "Dota 2", "dota 2 beta"));

  const auto apps = steam_library_scan(env);
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].library_path, root);
  // The install path is put together from the manifest's installdir. The folder was never created
  // here, and the app is listed all the same.
  EXPECT_EQ(apps[0].install_path, root / "steamapps" / "common" / "dota 2 beta");
  EXPECT_EQ(apps[1].library_path, fs::path(second));
  EXPECT_EQ(apps[1].app_id, 570u);

  const auto prefixes = steam_app_prefixes(apps);
  ASSERT_EQ(prefixes.size(), 2u);
  EXPECT_EQ(prefixes[0].first, util::ascii_lower((root / "steamapps" / "common" / "dota 2 beta").string()));
  // The prefixes point into the vector they were made from, so that vector must outlive them and
  // must not be resized or reordered meanwhile.
  EXPECT_EQ(prefixes[1].second, &apps[1]);
}

TEST_F(SteamTree, RootOrderAndMissingParts) {
  EXPECT_TRUE(steam_library_scan(env).empty());  // no Steam anywhere

  // "ProgramFiles(x86)"/Steam with steamapps only wins over a later candidate.
  const fs::path pf86 = tmp.path() / "pf86";
  // An empty steamapps folder is enough to make this the root, with no library list and no
  // manifests.
  fs::create_directories(pf86 / "Steam" / "steamapps");
  // This app sits in the Steam folder under HOME. The empty scan below shows that a scan settles
  // on one root and does not fall back to the next when the first has no apps.
  tmp.write(root / "steamapps" / "appmanifest_1.acf", manifest(1, "N", "d"));
  env.set_env("ProgramFiles(x86)", pf86.string());
  EXPECT_EQ(find_steam_root(env), pf86 / "Steam");
  EXPECT_TRUE(steam_library_scan(env).empty());

  // A listed library that is gone gives nothing; the root still counts.
  tmp.write(pf86 / "Steam" / "steamapps" / "libraryfolders.vdf", "\"path\" \"/nowhere/at/all\"");
  tmp.write(pf86 / "Steam" / "steamapps" / "appmanifest_2.acf", manifest(2, "Two", "two"));
  const auto apps = steam_library_scan(env);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].name, "Two");
}

TEST_F(SteamTree, LinuxLayoutThroughTheSteamLinkIsScannedOnceAndKnowsItsTools) {
  // As the Steam installer leaves it: ~/.steam/steam links to ~/.local/share/Steam, whose
  // library list names the real folder (and a second library).
  fs::create_directories(home / ".steam");
  fs::create_directories(root / "steamapps");
  fs::create_directory_symlink(root, home / ".steam" / "steam");
  tmp.write(root / "steamapps" / "libraryfolders.vdf",
            "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + root.string() +
                "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + second.string() + "/../lib2\"\n\t}\n}\n");
  // toolmanifest says what the test puts on disk, tool what the scan must answer. They differ for
  // the Linux runtime, which has no such file and is still a tool.
  struct App {
    std::uint32_t id;
    std::string name;
    std::string dir;
    bool toolmanifest;
    bool tool;
  };
  const App root_apps[] = {
      {2348590, "Proton 8.0", "Proton 8.0", true, true},
      {1628350, "Steam Linux Runtime 3.0 (sniper)", "SteamLinuxRuntime_sniper", false, true},  // by id
      {4000001, "Proton Next", "Proton Next", true, true},                                     // by its manifest
      {570, "Dota 2", "dota 2 beta", false, false},
  };
  for (const auto& a : root_apps) {
    tmp.write(root / "steamapps" / ("appmanifest_" + std::to_string(a.id) + ".acf"), manifest(a.id, a.name, a.dir));
    fs::create_directories(root / "steamapps" / "common" / a.dir);
    if (a.toolmanifest) tmp.write(root / "steamapps" / "common" / a.dir / "toolmanifest.vdf", "\"manifest\" {}");
  }
  tmp.write(second / "steamapps" / "appmanifest_620.acf", manifest(620, "Portal 2", "Portal 2"));

  auto apps = steam_library_scan(env);
  // The root is reported as the link it was found by, whereas the library paths checked below are
  // resolved.
  EXPECT_EQ(find_steam_root(env), home / ".steam" / "steam");
  ASSERT_EQ(apps.size(), 5u);  // not once more through the link, nor again through "lib2/../lib2"
  // Sorted by id because the order in which a folder lists its manifests is not fixed.
  std::ranges::sort(apps, {}, &SteamInstalledApp::app_id);
  const fs::path real_root = fs::canonical(root);
  for (const auto& a : apps) {
    SCOPED_TRACE(a.name);
    const bool in_second = a.app_id == 620;
    EXPECT_EQ(a.library_path, in_second ? fs::canonical(second) : real_root);  // resolved, as running games report it
    const auto it = std::ranges::find(root_apps, a.app_id, &App::id);
    // App 620 is not in root_apps, so the lookup ends at std::end and the expected answer is that
    // it is no tool.
    EXPECT_EQ(a.steam_tool, it != std::end(root_apps) && it->tool);
  }
}

TEST_F(SteamTree, AScanWithACacheSeesEveryNewChangedAndRemovedManifest) {
  const fs::path apps_dir = root / "steamapps";
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // Sets the write time after writing, a day back by default. With the time of the write itself a
  // manifest would count as just changed and be read again, and the scans would never rely on the
  // cache.
  auto put = [&](std::uint32_t id, const std::string& name, std::optional<fs::file_time_type> when = std::nullopt) {
    const fs::path file = apps_dir / ("appmanifest_" + std::to_string(id) + ".acf");
    tmp.write(file, manifest(id, name, "d" + std::to_string(id)));
    fs::last_write_time(file, when.value_or(day_ago));
    return file;
  };
  auto names = [](const std::vector<SteamInstalledApp>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.name);
    std::ranges::sort(out);
    return out;
  };
  using Names = std::vector<std::string>;
  SteamManifestCache cache;
  // Counts the cache entries after each scan, which would expose an entry that outlives its
  // manifest, such as number 3 once it is removed. The names come back sorted, so listing order
  // does not matter.
  auto scan = [&] {
    auto apps = steam_library_scan(env, &cache);
    EXPECT_LE(cache.entries.size(), apps.size());  // no more than the manifests listed
    return names(apps);
  };

  const fs::path one = put(1, "One");
  put(2, "Two");
  put(3, "Three");
  EXPECT_EQ(scan(), (Names{"One", "Three", "Two"}));
  // Nothing has changed since the scan above, so this one runs with a filled cache and must give
  // the same answer.
  EXPECT_EQ(scan(), (Names{"One", "Three", "Two"}));

  // The time is again a day ago, so the longer text is what gives the change away.
  put(1, "One, longer");  // rewritten: another size
  EXPECT_EQ(scan(), (Names{"One, longer", "Three", "Two"}));
  // Replaced by a file of the same size and time: another inode.
  const fs::path two = apps_dir / "appmanifest_2.acf";
  // "Owt" is as long as "Two" and the time is copied over, so size and time both match. Writing a
  // separate file and renaming it into place is what brings a new inode; an overwrite could keep
  // the old one.
  const fs::path fresh = tmp.write(apps_dir / "new.tmp", manifest(2, "Owt", "d2"));
  fs::last_write_time(fresh, fs::last_write_time(two));
  fs::rename(fresh, two);
  fs::remove(apps_dir / "appmanifest_3.acf");
  put(4, "Four");
  EXPECT_EQ(scan(), (Names{"Four", "One, longer", "Owt"}));
  EXPECT_EQ(scan(), names(steam_library_scan(env)));

  // A manifest written a moment before it was read is read again even when its size and
  // time stay; one that had settled is taken as read.
  const auto now = fs::file_time_type::clock::now();
  // A time this recent proves little, as another write may still land within the same tick.
  put(5, "Five", now);
  EXPECT_EQ(scan(), (Names{"Five", "Four", "One, longer", "Owt"}));
  // Same length and same time as "Five", so the change shows only because the scan reads recent
  // manifests again.
  put(5, "Evif", now);
  // Also the same length, but with the old, settled time. Nothing the cache compares has changed,
  // so the scan below still says "One, longer", which shows that the remembered text is really
  // used.
  put(1, "Eno, longer");
  fs::last_write_time(one, day_ago);
  EXPECT_EQ(scan(), (Names{"Evif", "Four", "One, longer", "Owt"}));
}

TEST_F(SteamTree, AScanWithACacheSeesAToolManifestComeAndGoAndWhichInstallFoldersAreThere) {
  const fs::path common = root / "steamapps" / "common";
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  tmp.write(root / "steamapps" / "appmanifest_1.acf", manifest(1, "Tool", "tool"));
  tmp.write(root / "steamapps" / "appmanifest_2.acf", manifest(2, "Gone", "gone"));
  // App 1 gets an install folder and app 2 does not, so the two must differ in install_path_found
  // on each scan.
  fs::create_directories(common / "tool");
  // The tool folder is set back as well, after it was created, so that its stamp has settled like
  // those of the manifests and the repeated scan can rely on it.
  for (const fs::path& p : {root / "steamapps" / "appmanifest_1.acf", root / "steamapps" / "appmanifest_2.acf", common / "tool"})
    fs::last_write_time(p, day_ago);
  SteamManifestCache cache;
  auto tool = [&] {
    const auto apps = steam_library_scan(env, &cache);
    EXPECT_EQ(apps.size(), 2u);
    for (const auto& a : apps) EXPECT_EQ(a.install_path_found, a.app_id == 1) << a.name;
    // A failed size check above does not stop the lambda, so the empty case is caught before
    // front() is called. App 1 may come first or last in the list.
    return apps.empty() ? false : apps.front().app_id == 1 ? apps.front().steam_tool : apps.back().steam_tool;
  };
  EXPECT_FALSE(tool());
  EXPECT_FALSE(tool());
  tmp.write(common / "tool" / "toolmanifest.vdf", "\"manifest\" {}");  // the folder changes with it
  EXPECT_TRUE(tool());
  EXPECT_TRUE(tool());
  // Removing the file changes the folder's time just as adding it did; the manifest of app 1 stays
  // the same throughout, so it could not reveal either change.
  fs::remove(common / "tool" / "toolmanifest.vdf");
  EXPECT_FALSE(tool());
}

// The apps of each scan handed back for the next, as the detection pass does: every scan
// answers what a scan without a cache answers, whatever changed in between.
TEST_F(SteamTree, AScanGivenThePreviousAppsAnswersAsAFreshScan) {
  const fs::path apps_dir = root / "steamapps";
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  auto put = [&](const fs::path& lib, std::uint32_t id, const std::string& name, const std::string& dir) {
    const fs::path file = lib / "steamapps" / ("appmanifest_" + std::to_string(id) + ".acf");
    tmp.write(file, manifest(id, name, dir));
    // One shared old time for all manifests means a rewrite cannot be noticed by its time.
    fs::last_write_time(file, day_ago);
  };
  auto libraries = [&](const std::vector<fs::path>& paths) {
    std::string text = "\"libraryfolders\"\n{\n";
    for (std::size_t i = 0; i < paths.size(); ++i)
      text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + paths[i].string() + "\"\n\t}\n";
    tmp.write(apps_dir / "libraryfolders.vdf", text + "}\n");
  };
  for (std::uint32_t id = 1; id <= 4; ++id) put(root, id, "Game " + std::to_string(id), "g" + std::to_string(id));
  fs::create_directories(apps_dir / "common" / "g1");
  fs::create_directories(apps_dir / "common" / "g2");
  // The second library exists from the start but is not listed yet, so app 9 must stay out until a
  // step adds it.
  put(second, 9, "Elsewhere", "e");
  libraries({root});

  struct Step {
    const char* what;
    std::function<void()> change;
  };
  // The steps build on one another and run in this order: the tool manifest goes into g2 before
  // that folder is removed, and the link leads to a library that is already listed. The lambdas
  // hold references to the locals above, so they must run inside this test.
  const std::vector<Step> steps = {
      {"nothing changed", [] {}},
      {"a name changed", [&] { put(root, 2, "Game Two", "g2"); }},
      {"an install folder renamed", [&] { put(root, 3, "Game 3", "g3-new"); }},
      {"a manifest removed", [&] { fs::remove(apps_dir / "appmanifest_1.acf"); }},
      {"an app id changed", [&] { put(root, 4, "Game 4", "g1"); fs::rename(apps_dir / "appmanifest_4.acf", apps_dir / "appmanifest_5.acf"); }},
      {"a library added", [&] { libraries({root, second}); }},
      {"a tool manifest added", [&] { tmp.write(apps_dir / "common" / "g2" / "toolmanifest.vdf", "\"manifest\" {}"); }},
      {"an install folder removed", [&] { fs::remove_all(apps_dir / "common" / "g2"); }},
      {"a library reached through a link", [&] {
         // The list now names the link instead of the folder behind it. The library is the same,
         // but it is reached by another path than the one the previous scan saw.
         fs::create_directory_symlink(second, tmp.path() / "link");
         libraries({root, tmp.path() / "link"});
       }},
      {"the library removed", [&] { libraries({root}); }},
  };
  SteamManifestCache cache;
  for (const auto& step : steps) {
    step.change();
    auto apps = steam_library_scan(env, &cache);
    EXPECT_EQ(apps, steam_library_scan(env)) << step.what;
    // Handed over only after the comparison, because the move empties apps. The next scan then
    // starts with both the remembered manifests and the apps made from them.
    cache.previous_apps = std::move(apps);
  }
}

TEST(SteamAppPrefixes, WindowsInstallPathIsLowered) {
  SteamInstalledApp app;
  app.install_path = "D:\\SteamLibrary\\steamapps\\common\\Game";
  // The whole path is lowered as text, drive letter and folders alike, and its backslashes are
  // kept on Linux too.
  EXPECT_EQ(steam_app_prefixes({app})[0].first, "d:\\steamlibrary\\steamapps\\common\\game");
}

}  // namespace
}  // namespace kavo::games
