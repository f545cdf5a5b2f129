// The hub's games in the real program under Xvfb, driven through the page's games probe
// (installed in builds that sign in with the test provider), with a home that holds a Steam
// library, the loopback fake backend as catalogue and image host, a stand-in xdg-open and
// file dialogs answered from a file: detection fills and prunes the library, the catalogue
// search waits for typing to pause, a Steam game launches through the opener, and a replaced
// custom cover leaves one copy behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kavo_build_settings.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "support/fake_backend.hpp"
#include "support/signed_in.hpp"
#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;
namespace settings = kavo::build_settings;

constexpr auto kProbe = "window.__KAVO_GAMES_PROBE__";

// Page objects keep their own key order: compare them without it.
Json sorted(const Json& v) { return kavo::util::sorted_keys(v); }

std::string acf(int app_id, const std::string& name) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(app_id) + "\"\n\t\"name\"\t\t\"" + name +
         "\"\n\t\"installdir\"\t\t\"" + name + "\"\n}\n";
}

// The copy is made by extension; the bytes are never decoded.
constexpr auto kPng = "not really a picture";

// One program for the whole suite: each test leaves the Steam library as it found it.
struct Shared {
  Child backend;
  Xvfb x;
  Environment home;
  StandInOpener opener;
  TempDir files;
  TargetedApp app;
  int port = 0;

  fs::path steamapps() const { return home.home.path() / ".steam" / "steam" / "steamapps"; }
  fs::path picks() const { return files.path() / "picks.txt"; }
};

Shared* shared = nullptr;
std::string skip_reason;

class GamesSignedInXvfb : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (settings::kAuthProvider != "test") {
      skip_reason = "this build signs in with the hosted service";
      return;
    }
    auto s = std::make_unique<Shared>();
    if (auto failed = start_fake_backend(s->backend, settings::kBackendBaseUrl, s->port); !failed.empty()) {
      skip_reason = failed;
      return;
    }
    if (!s->x.start()) {
      skip_reason = "Xvfb did not start";
      return;
    }
    write_bytes(s->steamapps() / "appmanifest_620.acf", acf(620, "Portal 2"));
    write_bytes(s->steamapps() / "appmanifest_400.acf", acf(400, "Portal"));
    fs::create_directories(s->steamapps() / "common" / "Portal 2");
    fs::create_directories(s->steamapps() / "common" / "Portal");
    write_bytes(s->picks(), "");
    auto vars = s->opener.vars();
    vars[std::string(kavo::platform::gtk::kTestFilePicksVar)] = s->picks().string();
    if (auto failed = start_on_hub(s->app, s->x.display, s->home, vars); !failed.empty()) {
      skip_reason = failed;
      return;
    }
    shared = s.release();
  }

  static void TearDownTestSuite() {
    if (!shared) return;
    stop_app(shared->app);
    delete shared;
    shared = nullptr;
  }

  void SetUp() override {
    if (settings::kAuthProvider != "test") GTEST_SKIP() << skip_reason;
    ASSERT_NE(shared, nullptr) << skip_reason;
    ASSERT_TRUE(wait_until([&] { return run(std::string("return !!") + kProbe + ";") == Json(true); }, 30s))
        << "the games probe is not installed";
  }

  Shared& s() { return *shared; }
  Json run(const std::string& script) { return s().app.wd->run(script); }

  // Runs `call` (an expression of the probe `p`, maybe a promise) and answers its value.
  Json await_probe(const std::string& call) {
    return s().app.wd->run_async(std::string("const p = ") + kProbe +
                                 ";\nPromise.resolve().then(() => " + call +
                                 ").then((v) => done({ok: v === undefined ? null : v}), (e) => done({err: String(e)}));");
  }

  void refresh() {
    const auto answer = await_probe("p.hub.refreshGameDetection()");
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  }

  // The library entry with that id, or null.
  Json entry(const std::string& id) {
    return run(std::string("return ") + kProbe + ".entries().find((e) => e.id === " + Json(id).dump() +
               ") ?? null;");
  }

  Json catalog_log() {
    const auto a = http(s().port, "GET", "/__control/catalog", nullptr);
    return a && a->status == 200 ? a->body : Json();
  }
};

TEST_F(GamesSignedInXvfb, AnInstalledSteamGameJoinsTheLibraryAndLeavesWithItsManifestButACatalogueGameStays) {
  refresh();
  const auto portal2 = entry("portal-2");
  ASSERT_TRUE(portal2.is_object()) << run(std::string("return ") + kProbe + ".entries();").dump();
  EXPECT_EQ(portal2["libraryStatus"], "launchable");
  EXPECT_EQ(sorted(portal2["launchTarget"]), sorted({{"kind", "steam_uri"}, {"steamAppId", 620}, {"uri", "steam://rungameid/620"}}));
  EXPECT_EQ(portal2["installPaths"][0]["source"], "steam_manifest");
  EXPECT_EQ(run(std::string("return ") + kProbe +
                ".hub.snapshot().candidates.find((c) => c.steam_app_id === 620)?.status ?? null;"),
            "launchable");

  const auto added = await_probe("p.addFirstResult('Grand Theft')");
  ASSERT_EQ(added, (Json{{"ok", "grand-theft-auto-v"}}));
  EXPECT_EQ(entry("grand-theft-auto-v")["source"], "igdb");

  fs::remove(s().steamapps() / "appmanifest_620.acf");
  refresh();
  write_bytes(s().steamapps() / "appmanifest_620.acf", acf(620, "Portal 2"));
  EXPECT_TRUE(entry("portal-2").is_null()) << "the detection-made entry stayed";
  EXPECT_TRUE(entry("grand-theft-auto-v").is_object()) << "the catalogue entry was removed";
  EXPECT_TRUE(entry("portal").is_object());
  EXPECT_EQ(run(std::string("return ") + kProbe + ".hub.snapshot().errors;"), Json::array());
}

TEST_F(GamesSignedInXvfb, TwoSearchesWithinTheDebounceMakeOneRequest) {
  ASSERT_TRUE(http(s().port, "POST", "/__control/catalog/reset", nullptr));
  run(std::string("const p = ") + kProbe + "; p.hub.searchCatalog('Por'); p.hub.searchCatalog('Portal 2'); return null;");
  ASSERT_TRUE(wait_until(
      [&] {
        return run(std::string("return ") + kProbe + ".hub.searchPanel().results.map((r) => r.name);") ==
               Json::array({"Portal 2"});
      },
      10s))
      << run(std::string("return ") + kProbe + ".hub.searchPanel();").dump();
  // Filling in covers searches too, five at a time: those are not the panel's.
  Json panel = Json::array();
  const auto log = catalog_log();
  for (const auto& search : log["searches"])
    if (search["limit"] == 10) panel.push_back(search);
  EXPECT_EQ(sorted(panel), sorted(Json::array({Json{{"q", "Portal 2"}, {"limit", 10}}}))) << log.dump();
  EXPECT_EQ(run(std::string("return ") + kProbe + ".hub.searchPanel().provider;"), "igdb");
}

TEST_F(GamesSignedInXvfb, LaunchingASteamGameHandsItsRunUriToTheOpener) {
  refresh();
  ASSERT_TRUE(entry("portal-2").is_object());
  const auto answer = await_probe("p.hub.launchLibraryGame('portal-2')");
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  ASSERT_TRUE(wait_until(
      [&] {
        const auto opened = s().opener.opened();
        return std::find(opened.begin(), opened.end(), "steam://rungameid/620") != opened.end();
      },
      10s))
      << "opened: " << Json(s().opener.opened()).dump();
  const auto notices = run(std::string("return ") + kProbe + ".notices().map((n) => n[0]);");
  EXPECT_NE(std::find(notices.begin(), notices.end(), Json("hub.toast.launch.started")), notices.end()) << notices.dump();
  EXPECT_EQ(run(std::string("return ") + kProbe + ".opened().at(-1);"), Json::array({"portal-2", "Portal 2", "auto"}));
  EXPECT_TRUE(entry("portal-2")["lastLaunchedAt"].is_number());
}

TEST_F(GamesSignedInXvfb, AReplacedCustomCoverLeavesOnlyTheNewCopy) {
  ASSERT_EQ(await_probe("p.addFirstResult('Elden')"), (Json{{"ok", "elden-ring"}}));
  const fs::path visuals = s().home.app_data() / "game-visuals";
  const auto first = s().files.write("first cover.png", kPng);
  const auto second = s().files.write("second.PNG", kPng);

  write_bytes(s().picks(), first.string());
  ASSERT_TRUE(await_probe("p.addCustomVisual('elden-ring', 'cover')").contains("ok"));
  ASSERT_EQ(entries(visuals).size(), 1u);
  EXPECT_TRUE(entries(visuals)[0].ends_with("-first cover.png")) << entries(visuals)[0];

  write_bytes(s().picks(), second.string());
  ASSERT_TRUE(await_probe("p.addCustomVisual('elden-ring', 'cover')").contains("ok"));
  const auto left = entries(visuals);
  ASSERT_EQ(left.size(), 1u) << Json(left).dump();
  EXPECT_TRUE(left[0].ends_with("-second.png")) << left[0];
  EXPECT_EQ(run(std::string("return ") + kProbe + ".customVisuals().games['elden-ring'].cover.path;"),
            (visuals / left[0]).string());
  EXPECT_EQ(sorted(entry("elden-ring")["visualOverrides"]["cover"]),
            sorted({{"url", "kavo-custom"}, {"source", "custom"}, {"label", "Custom"}}));
  EXPECT_TRUE(fs::exists(first) && fs::exists(second)) << "the picked files themselves must stay";

  // A cancelled pick changes nothing.
  write_bytes(s().picks(), "");
  ASSERT_TRUE(await_probe("p.addCustomVisual('elden-ring', 'cover')").contains("ok"));
  EXPECT_EQ(entries(visuals), left);
}

}  // namespace
