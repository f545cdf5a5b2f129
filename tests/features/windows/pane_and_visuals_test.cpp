/*
 * Drives the browser pane, picture copy and overlay catalogue commands by name through a
 * CommandDriver, with a FakeApp standing in for the desktop shell. A test sets up the fake (a pick
 * result, a forced failure, a removed window), calls a command, then reads both the answer and
 * what the fake recorded. State lives in the fake window, the fake's list of pick requests and
 * real temporary folders, so the order of calls within a test matters. visual_copy_name is the
 * exception: it is called directly, without an app.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "features/windows/browser_pane.hpp"
#include "features/windows/visual_images.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"

namespace kavo::windows {
namespace {

using platform::fake::FakeApp;
using util::Json;
namespace fs = std::filesystem;

// Reads error() only when there is no value, since calling it on an std::expected that holds one
// is undefined. A command that succeeds by surprise therefore shows up as "<ok>" in the failed
// comparison.
std::string error_of(const test::Answer& a) { return a.result ? "<ok>" : a.result.error(); }

TEST(BrowserPane, CommandTable) {
  FakeApp app;
  test::FakeServices fakes;
  test::CommandDriver driver{app, fakes};
  // The handle is taken before any command runs and is used both to force failures and to read
  // what the commands did to the window.
  auto pane = app.fake_window("kavo-browser-pane");
  EXPECT_EQ(*driver.call("browser_pane_current_url").result, Json("about:blank"));

  struct Case {
    const char* command;
    Json body;
    std::string error;  // empty: answers null
  } cases[] = {
      {"browser_pane_navigate", {{"url", "https://example.com/a b"}}, ""},
      {"browser_pane_navigate", {{"url", "example.com"}}, "bad url 'example.com': "},
      {"browser_pane_navigate", {{"url", "file:///etc/passwd"}}, "bad url 'file:///etc/passwd': "},
      {"browser_pane_navigate", {{"url", "javascript:alert(1)"}}, "bad url 'javascript:alert(1)': "},
      {"browser_pane_history", {{"direction", "back"}}, ""},
      {"browser_pane_history", {{"direction", "forward"}}, ""},
      {"browser_pane_history", {{"direction", "Back"}}, "bad direction 'Back'"},
  };
  // The rows share one pane, so their order shows in what it records: back comes before forward.
  for (const auto& c : cases) {
    auto a = driver.call(c.command, c.body);
    if (c.error.empty()) {
      EXPECT_TRUE(a.result && a.result->is_null()) << c.body.dump() << ": " << error_of(a);
    } else {
      // rfind with position 0 is a prefix test. The table fixes the text up to the quoted url, and
      // whatever reason follows the colon is free to change.
      EXPECT_EQ(error_of(a).rfind(c.error, 0), 0u) << c.body.dump() << ": " << error_of(a);
    }
  }
  // The space came back percent-encoded, so the url was normalised before it reached the pane. It
  // also shows that the three refused urls after it never navigated, or this would no longer be
  // the first row's address.
  EXPECT_EQ(pane->observed().url, "https://example.com/a%20b");
  // Two scripts for three history rows: "Back" with a capital is refused before anything is
  // evaluated in the page.
  EXPECT_EQ(pane->observed().scripts,
            (std::vector<std::string>{"window.history.back()", "window.history.forward()"}));

  // Each pane operation gets its own failure, so the checks below can tell the three message
  // prefixes apart.
  pane->fail("navigate", "view gone");
  pane->fail("eval", "view gone");
  pane->fail("current_url", "view gone");
  EXPECT_EQ(error_of(driver.call("browser_pane_navigate", Json{{"url", "http://x.test/"}})), "navigate failed: view gone");
  EXPECT_EQ(error_of(driver.call("browser_pane_history", Json{{"direction", "back"}})), "history eval failed: view gone");
  EXPECT_EQ(error_of(driver.call("browser_pane_current_url")), "url read failed: view gone");
  app.remove_window("kavo-browser-pane");
  // The bodies are valid on purpose: the missing window must be the one thing left to complain
  // about, and all three commands report it in the same words.
  for (auto [cmd, body] : {std::pair{"browser_pane_navigate", Json{{"url", "http://x.test/"}}},
                           std::pair{"browser_pane_history", Json{{"direction", "forward"}}},
                           std::pair{"browser_pane_current_url", Json::object()}}) {
    EXPECT_EQ(error_of(driver.call(cmd, body)), "kavo-browser-pane window not found") << cmd;
  }
}

// The name is stamp, number, stem and lower-cased extension. Only the last dot splits the name, so
// "a.b.webp" keeps the stem "a.b", while "archive.tar.gz" is judged as gz and refused. The bytes
// ff fe are not valid UTF-8, and that stem is replaced by "visual".
TEST(VisualCopyName, Rules) {
  struct Case {
    const char* picked;
    std::expected<std::string, std::string> want;
  } cases[] = {
      {"/pics/Cover.PNG", "1700000000000-0-Cover.png"},
      {"/pics/photo.JPEG", "1700000000000-0-photo.jpeg"},
      {"/pics/a.b.webp", "1700000000000-0-a.b.webp"},
      {"/pics/archive.tar.gz", std::unexpected(std::string("unsupported_image_type"))},
      {"/pics/noext", std::unexpected(std::string("unsupported_image_type"))},
      {"/pics/trailing.", std::unexpected(std::string("unsupported_image_type"))},
      {"/pics/\xff\xfe.gif", "1700000000000-0-visual.gif"},
  };
  for (const auto& c : cases) EXPECT_EQ(visual_copy_name(c.picked, 1700000000000, 0), c.want) << c.picked;
}

// Uses two real folders: data belongs to the app, outside plays the user's own files. Members are
// built in declaration order, so data must stay above app, which takes its path, and driver must
// stay below app and fakes.
class Visuals : public ::testing::Test {
protected:
  test::TempDir data;
  test::TempDir outside;
  FakeApp app{{"main", "popup"}, data.path()};
  test::FakeServices fakes;
  test::CommandDriver driver{app, fakes};
  fs::path folder() const { return data.path() / "game-visuals"; }
};

TEST_F(Visuals, PickCopiesAndNumbersEachCopy) {
  const auto picked = outside.write("Cover.PNG", "png bytes");
  // The pick result stays set for both calls, so the same file is copied twice.
  app.set_pick_result(picked);
  auto first = driver.call("select_visual_image");
  auto second = driver.call("select_visual_image", Json{{"title", "Pick"}, {"filterLabel", "Pictures"}});
  // These stop the test on failure, because the paths below are read straight out of the answers.
  ASSERT_TRUE(first.result && first.result->is_string()) << error_of(first);
  ASSERT_TRUE(second.result && second.result->is_string()) << error_of(second);
  const fs::path a = first.result->get<std::string>();
  const fs::path b = second.result->get<std::string>();
  EXPECT_EQ(a.parent_path(), folder());
  // Only the end of the name is compared, as the leading stamp is not known here. The number moves
  // from 0 to 1, which keeps two copies of one picture apart even if their stamps are equal.
  EXPECT_TRUE(a.filename().string().ends_with("-0-Cover.png")) << a;
  EXPECT_TRUE(b.filename().string().ends_with("-1-Cover.png")) << b;
  EXPECT_EQ(test::read_bytes(a), "png bytes");
  // The picked file must survive: the command copies, it does not move.
  EXPECT_EQ(test::read_bytes(picked), "png bytes");

  auto requests = app.pick_requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first call had no body, so request 0 shows the default title and filter label; request 1
  // shows the ones passed in.
  EXPECT_EQ(requests[0].title, "Select an image");
  EXPECT_EQ(requests[0].filters[0].label, "Images");
  EXPECT_EQ(requests[0].filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "gif"}));
  EXPECT_EQ(requests[1].title, "Pick");
  EXPECT_EQ(requests[1].filters[0].label, "Pictures");

  app.set_pick_result(outside.write("archive.tar.gz", "x"));
  EXPECT_EQ(error_of(driver.call("select_visual_image")), "unsupported_image_type");
  // No pick result stands for a dialog closed without a choice. That is answered with null, not
  // with an error, unlike the unsupported file just before.
  app.set_pick_result(std::nullopt);
  EXPECT_TRUE(driver.call("select_visual_image").result->is_null());
}

TEST_F(Visuals, GameExecutablePicker) {
  app.set_pick_result(fs::path("/games/Game.exe"));
  EXPECT_EQ(*driver.call("select_game_executable").result, Json("/games/Game.exe"));
  app.set_pick_result(std::nullopt);
  EXPECT_TRUE(driver.call("select_game_executable").result->is_null());
  // This copy of the list holds the two calls made so far; later calls are read through a fresh
  // pick_requests().
  auto r = app.pick_requests();
  EXPECT_EQ(r[0].title, "Select the game's .exe");
  EXPECT_EQ(r[0].filters[0].label, "Game executable");
  EXPECT_EQ(r[0].filters[0].extensions, (std::vector<std::string>{"exe"}));
  EXPECT_EQ(r[0].start_folder, std::nullopt);

  // The game's install folder, when the page knows it, is where the dialog opens.
  app.set_pick_result(fs::path("/games/Quest/quest.exe"));
  EXPECT_EQ(*driver.call("select_game_executable", Json{{"startFolder", "/games/Quest"}}).result,
            Json("/games/Quest/quest.exe"));
  EXPECT_EQ(app.pick_requests().back().start_folder, fs::path("/games/Quest"));
  driver.call("select_game_executable", Json{{"startFolder", ""}});
  EXPECT_EQ(app.pick_requests().back().start_folder, std::nullopt);
}

// The folder gets a plain copy, a subfolder with a file and a symbolic link to a file outside.
// Only the plain copy may be removed; everything else must be refused and still be there at the
// end.
TEST_F(Visuals, RemoveTouchesOnlyFilesInTheFolder) {
  const auto copy = data.write("game-visuals/1-0-Cover.png", "x");
  const auto elsewhere = outside.write("1-0-Cover.png", "keep");
  const auto secret = outside.write("secret.png", "keep");
  data.write("game-visuals/sub/inner.png", "keep");
  fs::create_symlink(secret, folder() / "link.png");

  // Row order matters: the first row deletes the copy, and the second names the same file and so
  // finds nothing.
  struct Case {
    std::string path;
    bool want;
  } cases[] = {
      {elsewhere.string(), true},  // only the name counts: the copy goes, not this file
      {copy.string(), false},      // already gone
      {"", false},
      {"/", false},
      {"..", false},
      {"game-visuals/..", false},
      {"sub", false},
      {"link.png", false},
      {"D:\\elsewhere\\missing.png", false},
  };
  for (const auto& c : cases) {
    // A refusal is a plain false, not an error, so the answer can be dereferenced for each row.
    EXPECT_EQ(*driver.call("remove_visual_image_copy", Json{{"path", c.path}}).result, Json(c.want)) << c.path;
  }
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(test::read_bytes(elsewhere), "keep");
  EXPECT_EQ(test::read_bytes(secret), "keep");
  // The link itself must stay as well as its target, so a link is neither followed nor unlinked.
  EXPECT_TRUE(fs::is_symlink(folder() / "link.png"));
  EXPECT_TRUE(fs::exists(folder() / "sub" / "inner.png"));
}

TEST(OverlayAssets, CatalogueOrderAndFiles) {
  FakeApp app;
  test::FakeServices fakes;
  test::CommandDriver driver{app, fakes};
  auto a = driver.call("overlay_assets_list");
  ASSERT_TRUE(a.result && a.result->is_array());
  ASSERT_EQ(a.result->size(), 14u);
  // Comparing the dumped text pins the key order too: state comes before path, which alphabetical
  // order would reverse.
  EXPECT_EQ((*a.result)[1].dump(),
            R"({"id":"cat:idle","kind":"gif","label":"Cat — idle","state":"idle","path":"assets/overlay/cat/idle.gif"})");
  const char* states[] = {"idle", "listening", "thinking", "speaking", "muted", "error", "offline"};
  // Fourteen items are seven states with two entries each, css first and then the picture. Item 5,
  // for example, is states[2], "thinking", and being odd it must name a file.
  for (std::size_t i = 0; i < 14; ++i) {
    const auto& item = (*a.result)[i];
    EXPECT_EQ(item["state"], states[i / 2]);
    if (i % 2 == 0) {
      EXPECT_EQ(item["kind"], "css");
      EXPECT_EQ(item["path"], "");
    } else {
      // Every listed picture ships with the program.
      const fs::path file = fs::path(KAVO_SOURCE_DIR) / item["path"].get<std::string>();
      EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
  }
}

}  // namespace
}  // namespace kavo::windows
