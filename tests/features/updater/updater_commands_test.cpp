// The updater's rows through the real command table, against a loopback HTTPS update
// server and a key pair made here, installing into a temp install folder.
#include "features/updater/commands.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <map>
#include <string>

#include "loopback_http_server.hpp"
#include "platform/fake/fake_app.hpp"
#include "support/command_call.hpp"
#include "support/temp_dir.hpp"
#include "update_fixtures.hpp"
#include "util/base64.hpp"
#include "util/json.hpp"

namespace kavo::updater {
namespace {

namespace fs = std::filesystem;
using speech_models::test::LoopbackHttpServer;
using speech_models::test::ok_response;
using speech_models::test::ScriptedResponse;
using kavo::test::CommandDriver;
using kavo::test::FakeServices;
using kavo::test::read_bytes;
using kavo::test::TempDir;
using kavo::test::write_bytes;
using test::make_tar;
using test::TestSigner;
using util::Json;

// Every file under `root` with its bytes and execute bit; what "untouched" compares.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Folder keys end in a slash and hold an empty string, so an empty folder and an empty file stay
  // distinct; file values start with x: or -: for the owner's execute bit. The sorted map makes
  // two snapshots comparable whatever order the iterator visits entries in.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const auto rel = fs::relative(e.path(), root).string();
    if (e.is_directory()) {
      out[rel + "/"] = "";
    } else {
      const bool exec = (fs::status(e.path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
      out[rel] = (exec ? "x:" : "-:") + read_bytes(e.path());
    }
  }
  return out;
}

// Members are built in declaration order, so dir has to come first: server, install and app take
// their paths from it. The default package is 3584 bytes: two headers with one padded data block
// each, one header for the folder, and 1024 closing zeros.
class Updates : public ::testing::Test {
protected:
  TempDir dir;
  LoopbackHttpServer server{dir.path()};
  TestSigner signer;
  fs::path install = dir.path() / "opt" / "kavomate";
  platform::fake::FakeApp app{{"main", "popup", "kavo-browser-pane"}, dir.path() / "data"};
  FakeServices fakes;
  std::string package = make_tar({{"kavomate", "#!new program", '0', 0755},
                                  {"assets/", "", '5', 0755},
                                  {"assets/new.txt", "new asset", '0', 0644}});

  // Leaves an install with an executable program, which the package replaces, and assets/old.txt,
  // which the package does not contain; the second shows whether an update deletes files it does
  // not bring.
  void SetUp() override {
    write_bytes(install / "kavomate", "#!old program");
    fs::permissions(install / "kavomate", fs::perms::owner_exec, fs::perm_options::add);
    write_bytes(install / "assets" / "old.txt", "old asset");
  }

  std::shared_ptr<UpdaterConfig> config(std::string public_key) {
    auto c = std::make_shared<UpdaterConfig>();
    c->endpoint = server.base_url() + "/desktop/latest.json";
    c->public_key = std::move(public_key);
    // The baseline for the version comparisons: 0.1.0 counts as newer, while 0.0.7 and 0.0.8-rc.9
    // do not.
    c->current_version = "0.0.8";
    c->install_dir = install;
    c->program = "kavomate";
    c->ca_file = server.ca_file();
    return c;
  }

  // Wraps the given configuration in a new command driver, while app, fakes and server stay shared
  // by the whole test. Requests recorded by the server therefore add up across drivers.
  std::unique_ptr<CommandDriver> driver(std::shared_ptr<UpdaterConfig> c) {
    auto services = fakes.services({});
    services.updater = std::move(c);
    return std::make_unique<CommandDriver>(app, std::move(services));
  }

  // Publishes `version` with the package at /pkg/kavomate.tar and `signature` (omitted when empty).
  void publish(const std::string& version, const std::string& signature, ScriptedResponse package_response) {
    Json entry{{"url", server.base_url() + "/pkg/kavomate.tar"}};
    if (!signature.empty()) entry["signature"] = signature;
    // The Windows entry has no signature, yet the tests expect offers from this manifest, so a
    // check that also validated the entries of other platforms would fail them.
    Json manifest{{"version", version},
                  {"notes", "Faster answers"},
                  {"pub_date", "2026-12-01T10:00:00Z"},
                  {"platforms", Json{{"linux-x86_64", entry}, {"windows-x86_64", Json{{"url", "https://x/y.exe"}}}}}};
    server.route("/desktop/latest.json", ok_response(util::write_compact(manifest)));
    server.route("/pkg/kavomate.tar", std::move(package_response));
  }

  // No file of the install changed, and nothing was left beside it.
  void expect_untouched(const std::map<std::string, std::string>& before) {
    EXPECT_EQ(snapshot(install), before);
    // Looks at the parent folder as well, because a staging or backup folder beside the install
    // would not show in the snapshot.
    EXPECT_EQ(kavo::test::entries(install.parent_path()), std::vector<std::string>{"kavomate"});
  }
};

// Walks the whole path: check yields an offer with a rid, and that rid is what
// download_and_install takes to find the offer again. The signed version, 0.1.0, matches the
// manifest and is above the configured 0.0.8, so neither version rule stops it.
TEST_F(Updates, AGoodlySignedUpdateIsOfferedDownloadedAndInstalled) {
  publish("0.1.0", signer.signed_for(package, "0.1.0"), ok_response(package, 700));
  auto commands = driver(config(signer.public_key_setting()));

  auto offer = commands->call("plugin:updater|check", Json{{"timeout", 30000}});
  ASSERT_TRUE(offer.result.has_value()) << offer.result.error();
  ASSERT_TRUE(offer.result->is_object());
  EXPECT_EQ((*offer.result)["version"], "0.1.0");
  EXPECT_EQ((*offer.result)["currentVersion"], "0.0.8");
  EXPECT_EQ((*offer.result)["body"], "Faster answers");
  EXPECT_EQ((*offer.result)["date"], "2026-12-01T10:00:00Z");
  const auto rid = (*offer.result)["rid"].get<std::uint32_t>();

  auto installed = commands->call("plugin:updater|download_and_install", Json{{"rid", rid}});
  ASSERT_TRUE(installed.result.has_value()) << installed.result.error();
  EXPECT_EQ(*installed.result, Json(nullptr));

  // The package's files replaced or joined the old ones; a file it does not bring stays.
  EXPECT_EQ(snapshot(install), (std::map<std::string, std::string>{{"kavomate", "x:#!new program"},
                                                                   {"assets/", ""},
                                                                   {"assets/new.txt", "-:new asset"},
                                                                   {"assets/old.txt", "-:old asset"}}));
  EXPECT_EQ(kavo::test::entries(install.parent_path()), std::vector<std::string>{"kavomate"});

  // The hub heard the progress: Started with the length, chunks adding up to it, Finished.
  const auto events = app.events_named(kUpdateProgressEvent);
  // Fatal, because the checks below need a first event, a last one and at least one between them.
  ASSERT_GE(events.size(), 3u);
  for (const auto& e : events) {
    EXPECT_EQ(e.target, std::optional<std::string>("main"));
    EXPECT_EQ(e.payload["rid"], rid);
  }
  EXPECT_EQ(events.front().payload["event"], "Started");
  EXPECT_EQ(events.front().payload["data"]["contentLength"], package.size());
  std::uint64_t received = 0;
  // Skips the first and last events; writing i + 1 < size avoids the unsigned wrap that size - 1
  // would give on an empty list. The chunk lengths have to add up to the package's 3584 bytes,
  // however the transfer was divided.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].payload["event"], "Progress");
    received += events[i].payload["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(events.back().payload["event"], "Finished");
}

TEST_F(Updates, AnUpdateInAFolderSharedWithOtherProgramsWritesOnlyItsOwnFiles) {
  // The program kept in a folder of the user's, beside files that are not its own.
  const fs::path bin = dir.path() / "home" / ".local" / "bin";
  write_bytes(bin / "kavomate", "#!old program");
  fs::permissions(bin / "kavomate", fs::perms::owner_exec, fs::perm_options::add);
  write_bytes(bin / "other-tool", "#!someone else's");
  fs::permissions(bin / "other-tool", fs::perms::owner_exec, fs::perm_options::add);
  write_bytes(bin / "notes" / "keep.txt", "mine");
  // This folder name also occurs in the package, so the update has to merge into it: new.txt is
  // added and user.txt stays.
  write_bytes(bin / "assets" / "user.txt", "also mine");
  // Keeps the folder's inode number. Renaming a freshly built folder into its place could give the
  // same contents but another inode, which the comparison after the install detects.
  struct stat before_install {};
  ASSERT_EQ(::stat(bin.c_str(), &before_install), 0);

  publish("0.1.0", signer.signed_for(package, "0.1.0"), ok_response(package));
  auto c = config(signer.public_key_setting());
  // Set before the driver is built, so the commands work on bin instead of the fixture's install
  // folder from the first call.
  c->install_dir = bin;
  auto commands = driver(c);
  const auto rid = (*commands->call("plugin:updater|check").result)["rid"].get<std::uint32_t>();
  auto installed = commands->call("plugin:updater|download_and_install", Json{{"rid", rid}});
  ASSERT_TRUE(installed.result.has_value()) << installed.result.error();

  EXPECT_EQ(snapshot(bin), (std::map<std::string, std::string>{{"kavomate", "x:#!new program"},
                                                               {"other-tool", "x:#!someone else's"},
                                                               {"notes/", ""},
                                                               {"notes/keep.txt", "-:mine"},
                                                               {"assets/", ""},
                                                               {"assets/new.txt", "-:new asset"},
                                                               {"assets/user.txt", "-:also mine"}}));
  // The same folder, not a swapped-in copy, and nothing left beside it.
  struct stat after_install {};
  ASSERT_EQ(::stat(bin.c_str(), &after_install), 0);
  EXPECT_EQ(after_install.st_ino, before_install.st_ino);
  EXPECT_EQ(kavo::test::entries(bin.parent_path()), std::vector<std::string>{"bin"});
}

// Each case names 9.9.9 in the manifest, so judging by that alone would offer the package. The
// version in the signed trusted comment has to be present, usable, newer than 0.0.8 and equal to
// the manifest's.
TEST_F(Updates, OnlyAVersionTheSignatureVouchesForIsOffered) {
  // An old package, signed when it was published, relabelled newer in the manifest.
  const std::string old_package = make_tar({{"kavomate", "#!old and vulnerable", '0', 0755}});
  struct Case {
    const char* name;
    std::string manifest_version;
    std::string signature;
    std::string error;
  };
  // The expected messages also fix the order of the rules: a package signed as 0.0.5 breaks both
  // the newer rule and the match with 9.9.9, and the newer rule is the one reported. Signed as
  // 0.2.0, it passes that rule and fails on the mismatch.
  std::vector<Case> cases = {
      {"replayed old package", "9.9.9", signer.signed_for(old_package, "0.0.5"),
       "update refused: the package is signed as version 0.0.5, which is not newer than 0.0.8"},
      {"replayed running version", "9.9.9", signer.signed_for(old_package, "0.0.8"),
       "update refused: the package is signed as version 0.0.8, which is not newer than 0.0.8"},
      {"signed for another newer version", "9.9.9", signer.signed_for(old_package, "0.2.0"),
       "update refused: the manifest names version 9.9.9 but the package is signed as 0.2.0"},
      {"no version signed", "9.9.9", signer.signature_setting(old_package),
       "update refused: the signature does not name the version it signs"},
      {"unusable signed version", "9.9.9", signer.signed_for(old_package, "nine"),
       "update refused: the signed version \"nine\" is unusable"},
  };
  // A trusted comment edited after signing.
  std::string forged = signer.signature_file(old_package, true, "timestamp:1765000000\tversion:0.0.5");
  // Both texts are 13 characters long, and the edited version agrees with the manifest, so no
  // version rule can object. What gives it away is the second signature, which was made over the
  // comment as it stood before the edit.
  forged.replace(forged.find("version:0.0.5"), 13, "version:9.9.9");
  cases.push_back({"edited trusted comment", "9.9.9", util::base64_encode(forged),
                   "update refused: signature's trusted comment does not match"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.manifest_version, c.signature, ok_response(old_package));
    auto commands = driver(config(signer.public_key_setting()));
    const auto before = snapshot(install);
    auto offer = commands->call("plugin:updater|check");
    ASSERT_FALSE(offer.result.has_value());
    EXPECT_EQ(offer.result.error(), c.error);
    expect_untouched(before);
  }
  // The refusals rest on the manifest and its signature text alone, without asking for the
  // package. The list covers the requests of all the cases above.
  for (const auto& path : server.requests()) EXPECT_NE(path, "/pkg/kavomate.tar");
}

// Runs the two steps separately on one rid. It also covers a prerelease, 1.0.0-rc.1, as newer than
// 0.0.8, and the signature form made over the data itself instead of its hash.
TEST_F(Updates, DownloadThenInstallAndCloseWorkOnTheirOwn) {
  publish("1.0.0-rc.1", signer.signed_for(package, "1.0.0-rc.1", /*prehashed=*/false), ok_response(package));
  auto commands = driver(config(signer.public_key_setting()));
  const auto before = snapshot(install);
  const auto rid = (*commands->call("plugin:updater|check").result)["rid"].get<std::uint32_t>();

  // The early install fails without using up the offer, since the download below succeeds with the
  // same rid.
  EXPECT_EQ(commands->call("plugin:updater|install", Json{{"rid", rid}}).result.error(),
            "update " + std::to_string(rid) + " has not been downloaded");
  ASSERT_TRUE(commands->call("plugin:updater|download", Json{{"rid", rid}}).result.has_value());
  expect_untouched(before);  // downloading alone installs nothing
  auto installed = commands->call("plugin:updater|install", Json{{"rid", rid}});
  ASSERT_TRUE(installed.result.has_value()) << installed.result.error();
  EXPECT_EQ(read_bytes(install / "kavomate"), "#!new program");

  // Installing does not close the offer: the first close still finds it. After that the rid is
  // gone, both for install and for a second close.
  EXPECT_TRUE(commands->call("plugin:resources|close", Json{{"rid", rid}}).result.has_value());
  EXPECT_EQ(commands->call("plugin:updater|install", Json{{"rid", rid}}).result.error(),
            "update " + std::to_string(rid) + " is unknown or was closed");
  EXPECT_FALSE(commands->call("plugin:resources|close", Json{{"rid", rid}}).result.has_value());
}

// Covers an equal version, an older one, a prerelease that sorts before its own release, and an
// older one with a leading v. Having nothing newer is a success with a null result, unlike the
// refusals, which are errors.
TEST_F(Updates, NoNewerVersionIsNoOfferAndNothingIsDownloaded) {
  for (const char* version : {"0.0.8", "0.0.7", "0.0.8-rc.9", "v0.0.1"}) {
    publish(version, signer.signed_for(package, version), ok_response(package));
    auto commands = driver(config(signer.public_key_setting()));
    const auto before = snapshot(install);
    auto offer = commands->call("plugin:updater|check", Json{{"timeout", 30000}});
    // The signed versions here are not newer than 0.0.8 either, which is an error when the
    // manifest claims 9.9.9. The null result shows that a manifest version that is not newer
    // settles the check first.
    ASSERT_TRUE(offer.result.has_value()) << version << ": " << offer.result.error();
    EXPECT_EQ(*offer.result, Json(nullptr)) << version;
    expect_untouched(before);
  }
  for (const auto& path : server.requests()) EXPECT_NE(path, "/pkg/kavomate.tar");
}

// Each row carries one defect and names a part of the message it must cause, so a row cannot pass
// because of some other failure. The install is compared after each refusal, whether it came at
// the check or later.
TEST_F(Updates, RefusedUpdatesLeaveTheInstalledFilesUntouched) {
  const TestSigner stranger;
  // Announces the full 3584 bytes; the truncated row then sends 1000, so the shortfall shows
  // against the announced length.
  std::string truncated_head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package.size());
  struct Case {
    const char* name;
    std::string signature;
    ScriptedResponse response;
    std::string error_part;
  };
  std::vector<Case> cases;
  // A well-formed signature by the right key, but made over 3585 bytes instead of the 3584 that
  // are served.
  cases.push_back({"bad signature", signer.signed_for(package + "x", "0.2.0"), ok_response(package),
                   "signature does not match the update"});
  cases.push_back({"another key", stranger.signed_for(package, "0.2.0"), ok_response(package), "not with the update key"});
  cases.push_back({"signature not minisign", util::base64_encode(std::string("hello")), ok_response(package),
                   "update refused: signature: expected"});
  cases.push_back({"truncated download", signer.signed_for(package, "0.2.0"),
                   ScriptedResponse{truncated_head, {package.substr(0, 1000)}, {}}, "download incomplete: got 1000 of"});
  cases.push_back({"missing package", signer.signed_for(package, "0.2.0"),
                   ScriptedResponse{"HTTP/1.1 404 Not Found\r\nContent-Length: 0", {}, {}}, "HTTP 404"});
  // The archive is signed correctly, so the refusal has to come from its contents.
  const std::string no_program = make_tar({{"readme.txt", "hi"}});
  cases.push_back({"package without the program", signer.signed_for(no_program, "0.2.0"), ok_response(no_program),
                   "does not hold the program \"kavomate\""});
  // The program is present here, so the missing-program rule does not apply and ../escape.txt is
  // the one reason to refuse. Unpacked as written under the install folder, it would land in the
  // parent, where the loop looks for it.
  const std::string escaping = make_tar({{"kavomate", "p", '0', 0755}, {"../escape.txt", "x"}});
  cases.push_back({"package escaping its folder", signer.signed_for(escaping, "0.2.0"), ok_response(escaping),
                   "leaves its folder"});

  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.2.0", c.signature, c.response);
    auto commands = driver(config(signer.public_key_setting()));
    const auto before = snapshot(install);
    // A signature that cannot vouch for the version is refused at the check already.
    auto offer = commands->call("plugin:updater|check");
    // Takes the message from whichever step refused. If the check makes an offer, the install has
    // to fail, and an unexpected success ends the test at once.
    std::string error;
    if (!offer.result.has_value()) {
      error = offer.result.error();
    } else {
      const auto rid = (*offer.result)["rid"].get<std::uint32_t>();
      auto installed = commands->call("plugin:updater|download_and_install", Json{{"rid", rid}});
      ASSERT_FALSE(installed.result.has_value());
      error = installed.result.error();
    }
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    expect_untouched(before);
    EXPECT_FALSE(fs::exists(install.parent_path() / "escape.txt"));
  }
}

TEST_F(Updates, AManifestWithoutASignatureIsRefusedAtTheCheck) {
  // An empty signature makes publish leave the key out entirely. Since 0.2.0 is newer than 0.0.8,
  // the check cannot end early with a null result and has to deal with the signature.
  publish("0.2.0", "", ok_response(package));
  auto commands = driver(config(signer.public_key_setting()));
  const auto before = snapshot(install);
  auto offer = commands->call("plugin:updater|check");
  ASSERT_FALSE(offer.result.has_value());
  EXPECT_EQ(offer.result.error(), "update check failed: update manifest: \"signature\" is missing or empty");
  expect_untouched(before);
}

TEST_F(Updates, WithoutAPublicKeyEveryUpdateIsRefusedBeforeAnyRequest) {
  publish("0.2.0", signer.signed_for(package, "0.2.0"), ok_response(package));
  // With an empty key the refusal has to come before the network: the server's request list stays
  // empty even though a correctly signed update is published there.
  auto commands = driver(config(""));
  const auto before = snapshot(install);
  auto offer = commands->call("plugin:updater|check", Json{{"timeout", 30000}});
  ASSERT_FALSE(offer.result.has_value());
  EXPECT_EQ(offer.result.error(), kNoPublicKey);
  // The check above made no offer, so rid 1 names nothing and going straight to the download is
  // refused too.
  EXPECT_FALSE(commands->call("plugin:updater|download_and_install", Json{{"rid", 1}}).result.has_value());
  expect_untouched(before);
  EXPECT_TRUE(server.requests().empty());

  // A key setting that is not a key is refused the same way.
  auto broken = driver(config("bm90IGEga2V5"));
  EXPECT_NE(broken->call("plugin:updater|check").result.error().find("update public key is unusable"),
            std::string::npos);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Updates, OnlyHttpsIsUsed) {
  auto c = config(signer.public_key_setting());
  // The expected text is the refusal of the scheme, not a connection error, so the address has to
  // be judged before it is contacted.
  c->endpoint = "http://127.0.0.1:9/latest.json";
  auto commands = driver(c);
  EXPECT_EQ(commands->call("plugin:updater|check").result.error(),
            "update check failed: refused http://127.0.0.1:9/latest.json: updates are fetched over https only");

  // A manifest that points the package at plain http is refused at the download.
  Json manifest{{"version", "0.3.0"},
                {"platforms", Json{{"linux-x86_64", Json{{"url", "http://127.0.0.1:9/p.tar"},
                                                         {"signature", signer.signed_for(package, "0.3.0")}}}}}};
  // Built by hand because publish() points the package at the server's own address. The manifest
  // itself travels over https and its signature matches the version, so the check makes an offer
  // and the package address is refused later.
  server.route("/desktop/latest.json", ok_response(util::write_compact(manifest)));
  auto https = driver(config(signer.public_key_setting()));
  const auto before = snapshot(install);
  const auto rid = (*https->call("plugin:updater|check").result)["rid"].get<std::uint32_t>();
  EXPECT_NE(https->call("plugin:updater|download_and_install", Json{{"rid", rid}}).result.error().find("https only"),
            std::string::npos);
  expect_untouched(before);
}

TEST_F(Updates, ACheckThatOutlivesItsTimeoutFails) {
  // The server writes on after the client gave up; that must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  std::promise<void> never;
  ScriptedResponse stalled = ok_response(R"({"version":"0.2.0"})", 4);
  // The response waits on this future, so the client's own timeout has to end the call while the
  // body is still incomplete.
  stalled.hold = never.get_future().share();
  server.route("/desktop/latest.json", stalled);
  auto commands = driver(config(signer.public_key_setting()));
  auto offer = commands->call("plugin:updater|check", Json{{"timeout", 300}});
  // Releases the response before the fatal assertion, which on failure would return from the test
  // without reaching a later line.
  never.set_value();
  ASSERT_FALSE(offer.result.has_value());
  EXPECT_TRUE(offer.result.error().starts_with("update check failed: stream error: ")) << offer.result.error();
}

TEST_F(Updates, UnknownOffersAndBadArgumentsAreRefused) {
  // Nothing is published, so no rid can be valid. A missing rid and a rid given as the string "1"
  // are errors too; text is not converted to a number.
  auto commands = driver(config(signer.public_key_setting()));
  EXPECT_EQ(commands->call("plugin:updater|download", Json{{"rid", 42}}).result.error(),
            "update 42 is unknown or was closed");
  EXPECT_FALSE(commands->call("plugin:updater|install").result.has_value());
  EXPECT_FALSE(commands->call("plugin:updater|download_and_install", Json{{"rid", "1"}}).result.has_value());
}

}  // namespace
}  // namespace kavo::updater
