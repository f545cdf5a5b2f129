/*
 * Runs model downloads against scripted loopback servers and checks three outcomes: the files left
 * in the models folder, the progress events and the error text. Workspace calls download_model
 * directly with its own folder, registry and event list, while Rows sends the same work through a
 * dispatcher and a runtime. Tests that must act in the middle of a transfer hold the server on a
 * shared future, wait for a sign that the transfer has begun, act, and then release it. Where a
 * transfer might never end, it runs in std::async and is polled, so that a failure can be reported
 * instead of blocking the test.
 */
#include "features/speech_models/model_download.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "features/settings/commands.hpp"
#include "features/speech_models/commands.hpp"
#include "loopback_http_server.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_system_info.hpp"
#include "platform/shell/command_args.hpp"
#include "runtime/runtime.hpp"
#include "support/command_call.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace kavo::speech_models {
namespace {

using kavo::test::entries;
using kavo::test::read_bytes;
using kavo::test::TempDir;
using kavo::test::write_bytes;
using test::LoopbackHttpServer;
using test::ScriptedResponse;
using util::Json;

// The letters follow the position, so a lost, repeated or swapped piece usually shows up in a
// comparison. body_of(30) is a to z followed by "abcd".
std::string body_of(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// The progress payloads a download hands out, from whatever thread.
struct Events {
  std::mutex mutex;
  std::vector<Json> list;
  // The returned function keeps a pointer to this object, so Events must outlive every download
  // that was given the sink.
  std::function<void(const Json&)> sink() {
    return [this](const Json& j) {
      std::lock_guard lock(mutex);
      list.push_back(j);
    };
  }
  // Hands out a copy taken under the lock, so a test can walk the list while a running download
  // still appends to it.
  std::vector<Json> all() {
    std::lock_guard lock(mutex);
    return list;
  }
};

// The folders are derived from dir in the member initialisers, so dir has to stay declared before
// them. Nothing here creates "deep/data/models"; a download has to make the missing parents
// itself.
struct Workspace {
  TempDir dir;
  std::filesystem::path data = dir.path() / "deep" / "data";
  std::filesystem::path models = data / "models";
  // Shared by the downloads of one Workspace, which is how a second download of a model can be
  // refused while the first still runs.
  DownloadRegistry registry;
  Events events;

  // Blocks until the transfer has ended, so tests that act during one call it from another thread.
  // With an empty ca the loopback server's own certificate is not trusted.
  std::expected<void, std::string> download(const std::string& base, const std::string& id, std::string ca = {}) {
    DownloadRequest r;
    r.model_id = id;
    r.base_url = base;
    r.data_dir = data;
    r.progress = events.sink();
    r.ca_file = std::move(ca);
    return download_model(r, registry);
  }
};

Json payload(double downloaded, unsigned percent, double total) {
  return download_progress_json(downloaded, percent, total);
}

// add returns an event for the first chunk and after that only when the whole percentage has
// risen. The extra closing event is not part of these sequences; it comes from final_payload.
TEST(DownloadProgress, EventSequences) {
  struct Case {
    const char* name;
    std::uint64_t total;
    std::vector<std::uint64_t> chunks;
    std::vector<unsigned> percents;  // of the events the loop sends
  };
  // A thousand single bytes of 1000 give 101 events: 0 at the first byte, 1 at the tenth, and so
  // on up to 100.
  std::vector<unsigned> every;
  for (unsigned p = 0; p <= 100; ++p) every.push_back(p);
  // Without an announced length the percentage stays 0, so only the first chunk reports. Bytes
  // beyond the announced length stay capped at 100 and send nothing more. In the last row the
  // running sums are 1, 2, 10 and 1000, which give 0, nothing, 1 and 100.
  const std::vector<Case> cases = {
      {"1000 bytes one at a time", 1000, std::vector<std::uint64_t>(1000, 1), every},
      {"no announced length", 0, {10, 20, 30}, {0}},
      {"longer than announced", 100, {50, 50, 50, 50}, {50, 100}},
      {"one chunk", 100, {100}, {100}},
      {"first chunk below one percent", 1000, {1, 1, 8, 990}, {0, 1, 100}},
  };
  for (const auto& c : cases) {
    DownloadProgress p(c.total);
    std::vector<unsigned> got;
    for (auto n : c.chunks)
      if (auto e = p.add(n)) got.push_back((*e)["percent"].get<unsigned>());
    EXPECT_EQ(got, c.percents) << c.name;
  }
}

TEST(DownloadProgress, PayloadFigures) {
  DownloadProgress p(1000);
  // The total of 1000 bytes is about 0.001 MiB, so it too is shown as 0.0 although the length is
  // known.
  EXPECT_EQ(p.add(1)->dump(), payload(0.0, 0, 0.0).dump());
  EXPECT_EQ(util::write_compact(*DownloadProgress(0).add(5)), R"({"downloaded_mb":0.0,"percent":0,"total_mb":0.0})");
  EXPECT_EQ(util::write_compact(DownloadProgress(0).final_payload()),
            R"({"downloaded_mb":0.0,"percent":100,"total_mb":0.0})");
  // No bytes were added, yet the closing payload shows the full 71.5: it takes its downloaded
  // figure from the announced total.
  EXPECT_EQ(util::write_compact(DownloadProgress(75'000'000).final_payload()),
            R"({"downloaded_mb":71.5,"percent":100,"total_mb":71.5})");
  struct Case {
    std::uint64_t bytes;
    double mib;
  };
  // Bytes are divided by 1,048,576 and rounded to one decimal, halves upward: 262,144 is exactly
  // 0.25 and becomes 0.3. The last two rows sit on either side of 0.05, so one byte decides
  // between 0.0 and 0.1.
  const std::vector<Case> cases = {{75'000'000, 71.5},   {142'000'000, 135.4}, {466'000'000, 444.4},
                                   {262'144, 0.3},       {(1u << 20) * 3, 3.0}, {104'857, 0.1},
                                   {52'428, 0.0},        {52'429, 0.1}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(mib_tenths(c.bytes), c.mib) << c.bytes;
}

TEST(DownloadProtocols, HttpsBaseStaysOnHttps) {
  struct Case {
    std::string base;
    DownloadProtocols expected;
  };
  const std::vector<Case> cases = {
      {"https://huggingface.co/o/r/resolve/main", {"https", "https"}},
      {"HTTPS://host/x", {"https", "https"}},
      {"http://127.0.0.1:8080", {"http,https", "http,https"}},
      {"ftp://host", {"http,https", "http,https"}},
  };
  for (const auto& c : cases) EXPECT_EQ(download_protocols(c.base), c.expected) << c.base;
}

TEST(DownloadStatusText, StandardPhrases) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
  EXPECT_EQ(http_status_text(302), "302 Found");
  // A code without a standard phrase is given alone, with no trailing space.
  EXPECT_EQ(http_status_text(599), "599");
}

TEST(ModelDownload, DownloadsIntoTheModelsFolder) {
  LoopbackHttpServer server;
  const std::string body = body_of(300'000);
  // One per cent is 3,000 bytes and a piece is 7,000, so percentages may be skipped. The checks
  // below therefore ask for rising values, not for every value.
  server.route("/ggml-base.en.bin", test::ok_response(body, 7'000));
  Workspace s;
  ASSERT_TRUE(s.download(server.base_url(), "base.en"));
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/ggml-base.en.bin"});
  EXPECT_EQ(entries(s.models), std::vector<std::string>{"ggml-base.en.bin"});
  EXPECT_EQ(read_bytes(s.models / "ggml-base.en.bin"), body);

  const auto events = s.events.all();
  ASSERT_GE(events.size(), 2u);
  unsigned last = 0;
  // The last event is left out of the loop because it repeats 100: the transfer loop has already
  // sent 100 before the closing payload follows.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const unsigned p = events[i]["percent"].get<unsigned>();
    if (i > 0) {
      EXPECT_GT(p, last) << "each percentage once, rising";
    }
    last = p;
    // 300,000 bytes are about 0.286 MiB, shown as 0.3.
    EXPECT_DOUBLE_EQ(events[i]["total_mb"].get<double>(), 0.3);
  }
  EXPECT_EQ(last, 100u);
  EXPECT_EQ(events.back().dump(), payload(0.3, 100, 0.3).dump());
}

// The leftover partial must be discarded rather than appended to, and the finished file must take
// the old model's place, leaving a single entry in the folder.
TEST(ModelDownload, ReplacesAnExistingFileAndALeftoverPartial) {
  LoopbackHttpServer server;
  server.route("/ggml-tiny.bin", test::ok_response("fresh bytes"));
  Workspace s;
  write_bytes(s.models / "ggml-tiny.bin", "old model");
  write_bytes(s.models / "ggml-tiny.bin.partial", "leftover");
  ASSERT_TRUE(s.download(server.base_url(), "tiny"));
  EXPECT_EQ(entries(s.models), std::vector<std::string>{"ggml-tiny.bin"});
  EXPECT_EQ(read_bytes(s.models / "ggml-tiny.bin"), "fresh bytes");
}

TEST(ModelDownload, BodiesWithoutLengthAndEmptyBodies) {
  struct Case {
    const char* name;
    ScriptedResponse response;
    std::string file;
    std::vector<std::string> events;
  };
  // With no length the closing of the connection marks the end, so the transfer succeeds and sends
  // 0 and then 100. An empty body has no first chunk and sends the closing event alone. The
  // chunked row must store the payload only, without the chunk sizes.
  const std::vector<Case> cases = {
      {"no announced length",
       {"HTTP/1.1 200 OK", {"abc", "def"}, {}},
       "abcdef",
       {R"({"downloaded_mb":0.0,"percent":0,"total_mb":0.0})", R"({"downloaded_mb":0.0,"percent":100,"total_mb":0.0})"}},
      {"empty body",
       {"HTTP/1.1 200 OK\r\nContent-Length: 0", {}, {}},
       "",
       {R"({"downloaded_mb":0.0,"percent":100,"total_mb":0.0})"}},
      {"chunked body",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", {"3\r\nabc\r\n", "2\r\nde\r\n0\r\n\r\n"}, {}},
       "abcde",
       {R"({"downloaded_mb":0.0,"percent":0,"total_mb":0.0})", R"({"downloaded_mb":0.0,"percent":100,"total_mb":0.0})"}},
  };
  for (const auto& c : cases) {
    LoopbackHttpServer server;
    server.route("/ggml-small.bin", c.response);
    Workspace s;
    auto r = s.download(server.base_url(), "small");
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(entries(s.models), std::vector<std::string>{"ggml-small.bin"}) << c.name;
    EXPECT_EQ(read_bytes(s.models / "ggml-small.bin"), c.file) << c.name;
    std::vector<std::string> got;
    for (const auto& e : s.events.all()) got.push_back(util::write_compact(e));
    EXPECT_EQ(got, c.events) << c.name;
  }
}

TEST(ModelDownload, FailuresLeaveNoUnfinishedFileAndKeepTheOldModel) {
  struct Case {
    const char* name;
    std::optional<ScriptedResponse> response;  // nullopt: no route (404)
    std::string error;                         // exact, or a prefix ending in ": "
  };
  // With a Content-Length the shortfall can be counted: 400 and 200 bytes arrive of 1000. A
  // chunked body has no total, so its cut is a stream error: hexadecimal 64 promises 100 bytes and
  // 3 arrive. A 304 without a Location is reported by its status like any other failure.
  const std::vector<Case> cases = {
      {"404", std::nullopt, "download HTTP 404 Not Found"},
      {"500 with a body", ScriptedResponse{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4", {"oops"}, {}},
       "download HTTP 500 Internal Server Error"},
      {"redirect without target", ScriptedResponse{"HTTP/1.1 304 Not Modified", {}, {}}, "download HTTP 304 Not Modified"},
      {"cut mid-body, chunked",
       ScriptedResponse{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", {"a\r\n0123456789\r\n", "64\r\nabc"}, {}},
       "stream error: "},
      {"shorter than announced", ScriptedResponse{"HTTP/1.1 200 OK\r\nContent-Length: 1000", {body_of(400), body_of(200)}, {}},
       "download incomplete: got 600 of 1000 bytes"},
      {"cut before the body", ScriptedResponse{"HTTP/1.1 200 OK\r\nContent-Length: 10", {}, {}},
       "download incomplete: got 0 of 10 bytes"},
      {"not HTTP", ScriptedResponse{"SSH-2.0-OpenSSH", {}, {}}, "download request failed: "},
  };
  for (const auto& c : cases) {
    LoopbackHttpServer server;
    if (c.response) server.route("/ggml-tiny.en.bin", *c.response);
    Workspace s;
    // Every case starts with both an earlier model and a leftover partial, so each kind of failure
    // has to remove the one and keep the other.
    write_bytes(s.models / "ggml-tiny.en.bin", "earlier model");
    write_bytes(s.models / "ggml-tiny.en.bin.partial", "leftover");
    auto r = s.download(server.base_url(), "tiny.en");
    ASSERT_FALSE(r) << c.name;
    // A text ending in ": " is only a prefix, because the rest is a detail that the test does not
    // fix. The size comparison still demands that some detail follows.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(r.error().starts_with(c.error) && r.error().size() > c.error.size()) << c.name << ": " << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
    EXPECT_EQ(entries(s.models), std::vector<std::string>{"ggml-tiny.en.bin"}) << c.name;
    EXPECT_EQ(read_bytes(s.models / "ggml-tiny.en.bin"), "earlier model") << c.name;
  }
}

TEST(ModelDownload, UnreachableHostAndBadIdAndFolderInTheWay) {
  std::string closed_base;
  {
    // The server is destroyed at the end of this block and only its address is kept, so the later
    // requests find nobody listening on that port.
    LoopbackHttpServer gone;
    closed_base = gone.base_url();
  }
  Workspace s;
  write_bytes(s.models / "ggml-base.bin.partial", "leftover");
  auto r = s.download(closed_base, "base");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("download request failed: ")) << r.error();
  EXPECT_TRUE(entries(s.models).empty()) << "the leftover goes also when the request fails";

  // The stored spelling is not a valid request id. The text says "model_id" with an underscore,
  // unlike the catalogue's "invalid model id: ".
  auto bad = s.download(closed_base, "base_en");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid model_id: base_en");

  Workspace blocked;
  write_bytes(blocked.data, "a file where the data folder should be");
  // The host is unreachable as well, yet the folder error is the one reported: the models folder
  // is made before any request goes out.
  auto no_dir = blocked.download(closed_base, "base");
  ASSERT_FALSE(no_dir);
  EXPECT_TRUE(no_dir.error().starts_with("create models dir: ")) << no_dir.error();
  // The attempts in s sent no progress at all, not even a closing 100.
  EXPECT_TRUE(s.events.all().empty());
}

TEST(ModelDownload, PartialPathTakenByAFolderFailsToCreate) {
  LoopbackHttpServer server;
  server.route("/ggml-base.bin", test::ok_response("model"));
  Workspace s;
  std::filesystem::create_directories(s.models / "ggml-base.bin.partial" / "inside");  // unlink cannot remove it
  // The response itself is fine, so the failure can only come from opening the partial file, and
  // no model may appear under the final name.
  auto r = s.download(server.base_url(), "base");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("create partial file: ")) << r.error();
  EXPECT_FALSE(std::filesystem::exists(s.models / "ggml-base.bin"));
}

TEST(ModelDownload, ASecondDownloadOfARunningModelIsRefused) {
  LoopbackHttpServer server;
  std::promise<void> release;
  ScriptedResponse held = test::ok_response(body_of(64'000), 1'000);
  // A shared future lets the copies of this response that are made for the route wait on the same
  // promise.
  held.hold = release.get_future().share();
  server.route("/ggml-small.en.bin", held);
  server.route("/ggml-small.bin", test::ok_response("other model"));
  Workspace s;
  auto first = std::async(std::launch::async, [&] { return s.download(server.base_url(), "small.en"); });
  // The first event proves that the transfer owns its slot and has received data. Without this
  // wait the second call could start before the first.
  ASSERT_TRUE(kavo::test::eventually([&] { return !s.events.all().empty(); }));
  // The server is holding after its first piece, so the partial file should not grow now; a
  // changed content would mean that the refused call had touched it.
  const std::string partial_before = read_bytes(s.models / "ggml-small.en.bin.partial");

  auto second = s.download(server.base_url(), "small.en");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "download already in progress: small.en");
  EXPECT_EQ(read_bytes(s.models / "ggml-small.en.bin.partial"), partial_before) << "the running one is untouched";
  EXPECT_TRUE(s.download(server.base_url(), "small")) << "other models are independent";

  // The release has to come before get, which would otherwise wait for a transfer that is still
  // being held.
  release.set_value();
  auto done = first.get();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_bytes(s.models / "ggml-small.en.bin"), body_of(64'000));
  server.route("/ggml-small.en.bin", test::ok_response("again"));
  EXPECT_TRUE(s.download(server.base_url(), "small.en")) << "free again once finished";
  EXPECT_EQ(read_bytes(s.models / "ggml-small.en.bin"), "again");
}

// Both servers answer a relative Location on their own scheme, and the secure one also points
// "/ggml-base.bin" at the plain server. An https base must refuse that step down to http, while
// redirects that stay on the same scheme are followed.
TEST(ModelDownload, RedirectsFollowedOnlyWithinTheBasesRule) {
  TempDir tls_dir;
  LoopbackHttpServer plain;
  LoopbackHttpServer secure(tls_dir.path());
  plain.route("/ggml-tiny.bin", {"HTTP/1.1 302 Found\r\nLocation: /files/tiny\r\nContent-Length: 0", {}, {}});
  plain.route("/files/tiny", test::ok_response("tiny over http"));
  secure.route("/ggml-tiny.bin", {"HTTP/1.1 301 Moved Permanently\r\nLocation: /files/tiny\r\nContent-Length: 0", {}, {}});
  secure.route("/files/tiny", test::ok_response("tiny over https"));
  secure.route("/ggml-base.bin",
               {"HTTP/1.1 302 Found\r\nLocation: " + plain.base_url() + "/files/tiny\r\nContent-Length: 0", {}, {}});
  {
    Workspace s;
    ASSERT_TRUE(s.download(plain.base_url(), "tiny"));
    EXPECT_EQ(read_bytes(s.models / "ggml-tiny.bin"), "tiny over http");
  }
  {
    Workspace s;
    auto r = s.download(secure.base_url(), "tiny", secure.ca_file());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_bytes(s.models / "ggml-tiny.bin"), "tiny over https");
  }
  {
    Workspace s;
    // The plain server has already served the first block, its redirect and the target, so the
    // check compares with a count taken now instead of with zero.
    const auto before = plain.requests().size();
    auto r = s.download(secure.base_url(), "base", secure.ca_file());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("download request failed: ")) << r.error();
    EXPECT_EQ(plain.requests().size(), before) << "the http target is never asked";
    EXPECT_TRUE(entries(s.models).empty());
  }
  {
    Workspace s;  // an untrusted certificate is refused
    // No certificate file is passed, so the connection fails before the redirect is even seen.
    auto r = s.download(secure.base_url(), "tiny");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("download request failed: ")) << r.error();
  }
}

// Writes beyond a size limit fail as on a full disk (EFBIG instead of ENOSPC).
class FileSizeLimit {
public:
  // SIGXFSZ ends the process by default, so it has to be ignored before the limit is lowered; the
  // write then returns EFBIG instead. The limit applies to the whole process, including the
  // server's threads, so an instance should live only as long as the download it covers.
  explicit FileSizeLimit(rlim_t bytes) {
    old_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lim = old_;
    // Only the soft limit is lowered. The hard limit stays as it was, which lets the destructor
    // raise the soft one again without special rights.
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  // Undoes the steps in reverse: the limit is lifted while the signal is still ignored, so no
  // write can meet the limit with the old handler in place.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_signal_);
  }

private:
  rlimit old_{};
  sighandler_t old_signal_;
};

TEST(ModelDownload, AFullDiskFailsTheWriteAndLeavesNoHalfFile) {
  LoopbackHttpServer server;
  server.route("/ggml-base.en.bin", test::ok_response(body_of(200'000), 8'000));
  Workspace s;
  write_bytes(s.models / "ggml-base.en.bin", "earlier model");
  // Declared outside the block so that the limit is gone before the checks read files or print. A
  // default std::expected<void, ...> holds success, so the failure seen below must come from the
  // download.
  std::expected<void, std::string> r;
  {
    // The object needs a name: an unnamed temporary would restore the limit at once, before the
    // download starts. The body of 200,000 bytes is far beyond these 32,768.
    const FileSizeLimit limit(32 * 1024);
    r = s.download(server.base_url(), "base.en");
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "write error: File too large (os error 27)");
  EXPECT_EQ(entries(s.models), std::vector<std::string>{"ggml-base.en.bin"});
  EXPECT_EQ(read_bytes(s.models / "ggml-base.en.bin"), "earlier model");
}

}  // namespace
}  // namespace kavo::speech_models

namespace kavo::speech_models {
namespace {

TEST(ModelDownload, AStalledTransferFailsAndFreesItsSlotForARetry) {
  std::signal(SIGPIPE, SIG_IGN);  // the held connection is written to after the client left
  LoopbackHttpServer server;
  std::promise<void> release;
  ScriptedResponse held = test::ok_response(body_of(64'000), 1'000);
  held.hold = release.get_future().share();
  server.route("/ggml-base.bin", held);
  Workspace s;
  DownloadRequest r;
  r.model_id = "base";
  r.base_url = server.base_url();
  r.data_dir = s.data;
  // After the first 1,000 bytes the server goes quiet, and 300 ms of silence must end the
  // transfer. The short limit keeps the test fast.
  r.timings.stall_limit = std::chrono::milliseconds(300);
  auto stalled = std::async(std::launch::async, [&] { return download_model(r, s.registry); });
  // Asks with a wait of zero, so a transfer that never ends makes the polling give up rather than
  // block in get.
  const bool ended = kavo::test::eventually(
      [&] { return stalled.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  // The destructor of a future from std::async waits for its task, so a failing ASSERT would hang
  // on return unless the server is released first.
  if (!ended) release.set_value();  // do not hang the test: the transfer never gave up
  ASSERT_TRUE(ended) << "a transfer that receives nothing never ends";
  auto result = stalled.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "download stalled: nothing received for 300 ms");
  EXPECT_EQ(entries(s.models), std::vector<std::string>{}) << "no unfinished file is left";

  // The slot is free: the same model downloads again at once.
  server.route("/ggml-base.bin", test::ok_response("fresh model"));
  // Uses the same registry and request as the stalled attempt, while the first connection is still
  // held on the server.
  auto retry = download_model(r, s.registry);
  ASSERT_TRUE(retry) << retry.error();
  EXPECT_EQ(read_bytes(s.models / "ggml-base.bin"), "fresh model");
  // Lets the server's first connection stop waiting before the server is destroyed.
  release.set_value();
}

TEST(ModelDownload, ADrippingOrEndlessServerEndsWithItsOwnError) {
  std::signal(SIGPIPE, SIG_IGN);  // the endless servers write after the client left
  constexpr std::uint64_t kLimit = 256 * 1024;
  ScriptedResponse endless;
  endless.head = "HTTP/1.1 200 OK";  // no length: the body runs until the connection closes
  endless.pieces = {body_of(16 * 1024)};
  endless.endless = true;
  // The head claims ten billion bytes while the body has three, so the refusal must rest on the
  // announced length alone. Counting received bytes would instead end in an incomplete download.
  ScriptedResponse announced = test::ok_response("abc");
  announced.head = "HTTP/1.1 200 OK\r\nContent-Length: 10000000000";
  // The announced 64,000 bytes are within the size limit and data keeps arriving, so neither the
  // size check nor the stall check can end this one. In a window of 500 ms about 25 bytes arrive,
  // where 1,024 bytes/s would need 512.
  ScriptedResponse trickle;
  trickle.head = "HTTP/1.1 200 OK\r\nContent-Length: 64000";
  trickle.pieces = {"x"};
  trickle.gap = std::chrono::milliseconds(20);  // 50 bytes/s, never quiet long enough to stall
  trickle.endless = true;
  struct Case {
    const char* name;
    ScriptedResponse response;
    std::optional<std::string> error;  // none: the model is stored
  };
  // The limit itself is still allowed: a body of exactly 262,144 bytes is stored. The last row
  // drops the Content-Length, so its 262,143 bytes pass by the running count.
  const std::vector<Case> cases = {
      {"endless body without a length", endless, too_large_text(kLimit)},
      {"announced beyond the limit", announced, too_large_text(kLimit)},
      {"trickle", trickle, too_slow_text(1024, std::chrono::milliseconds(500))},
      {"exactly the limit", test::ok_response(body_of(kLimit)), std::nullopt},
      {"no length, within the limit", [] {
         ScriptedResponse r = test::ok_response(body_of(kLimit - 1));
         r.head = "HTTP/1.1 200 OK";
         return r;
       }(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server;
    server.route("/ggml-tiny.en.bin", c.response);
    Workspace s;
    DownloadRequest r;
    r.model_id = "tiny.en";
    r.base_url = server.base_url();
    r.data_dir = s.data;
    r.max_bytes = kLimit;
    r.timings.rate_window = std::chrono::milliseconds(500);
    r.timings.min_rate = 1024;
    // Declared before the future, whose task reads it through r.cancel. It stays false unless a
    // transfer fails to end, so it plays no part in the expected results.
    std::atomic<bool> cancel{false};
    r.cancel = &cancel;
    auto running = std::async(std::launch::async, [&] { return download_model(r, s.registry); });
    const bool ended = kavo::test::eventually(
        [&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    if (!ended) cancel = true;  // do not hang the test: the transfer never gave up
    ASSERT_TRUE(ended) << "the transfer never ends";
    auto result = running.get();
    // Refused bodies must leave an empty folder, although the endless one and the trickle had
    // already delivered bytes.
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), *c.error);
      EXPECT_EQ(entries(s.models), std::vector<std::string>{}) << "no unfinished file is left";
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(entries(s.models), std::vector<std::string>{"ggml-tiny.en.bin"});
    }
  }
}

// The limit for tiny.en is 75,000,000 * 1.25 = 93,750,000 bytes. Periods are told in seconds when
// they are whole seconds, otherwise in milliseconds.
TEST(ModelDownload, SizeAndRateLimitsAreTold) {
  // A quarter above the catalogue's round figure: the real files are a few per cent longer.
  EXPECT_EQ(too_large_text(body_limit(WhisperModelId::TinyEn)), "download too large: more than 93750000 bytes");
  EXPECT_EQ(too_slow_text(4096, std::chrono::seconds(60)), "download too slow: less than 4096 bytes/s over 60 s");
  EXPECT_EQ(too_slow_text(1024, std::chrono::milliseconds(500)), "download too slow: less than 1024 bytes/s over 500 ms");
}

TEST(ModelDownload, StallLimitsAndCancellationAreTold) {
  EXPECT_EQ(stall_text(std::chrono::seconds(30)), "download stalled: nothing received for 30 s");
  // One and a half seconds are not whole seconds, so the text gives 1500 ms rather than a
  // fraction.
  EXPECT_EQ(stall_text(std::chrono::milliseconds(1500)), "download stalled: nothing received for 1500 ms");

  std::signal(SIGPIPE, SIG_IGN);
  LoopbackHttpServer server;
  std::promise<void> release;
  ScriptedResponse held = test::ok_response(body_of(64'000), 1'000);
  held.hold = release.get_future().share();
  server.route("/ggml-tiny.bin", held);
  Workspace s;
  std::atomic<bool> cancel{false};
  DownloadRequest r;
  r.model_id = "tiny";
  r.base_url = server.base_url();
  r.data_dir = s.data;
  r.progress = s.events.sink();
  r.cancel = &cancel;
  auto running = std::async(std::launch::async, [&] { return download_model(r, s.registry); });
  // Cancelling only after the first event makes sure that the flag reaches a transfer waiting in
  // the middle of its body, not one that has yet to start.
  ASSERT_TRUE(kavo::test::eventually([&] { return !s.events.all().empty(); }));
  cancel = true;
  auto result = running.get();
  // Released only after get has returned, so the transfer must have noticed the flag while no data
  // was arriving, and cannot have ended by receiving the rest.
  release.set_value();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "download cancelled");
  EXPECT_EQ(entries(s.models), std::vector<std::string>{});
}

// The download rows and the settings rows behind one real dispatcher on a real runtime.
struct Rows {
  // The order of the members matters: app takes its folder from dir, and the dispatcher is built
  // on the runtime and on the server's address, so those come first.
  LoopbackHttpServer server;
  kavo::test::TempDir dir;
  platform::fake::FakeApp app{{"main", "popup"}, dir.path()};
  platform::fake::FakeSystemInfo system;
  runtime::Runtime runtime;  // four blocking threads, as the app has
  // Optional because it can be built only once the rows are assembled, and because the destructor
  // has to end it before the runtime stops.
  std::optional<app::Dispatcher> dispatcher;

  explicit Rows(DownloadTimings timings = {}) {
    auto rows = speech_models_commands({&system, server.base_url(), timings});
    // The settings commands run on the runtime's blocking threads, which is what lets a test see
    // whether downloads use those threads up.
    for (auto& row : settings::settings_commands({runtime.blocking_executor()})) rows.push_back(std::move(row));
    dispatcher.emplace(runtime, std::move(rows));
  }
  // Resetting the dispatcher first ends the transfers while the runtime they were started on still
  // works; stopping the runtime first would reverse that.
  ~Rows() {
    dispatcher.reset();  // its transfers end with it
    runtime.stop();
  }

  // Returns as soon as the dispatcher has accepted the call. The answer comes later through wait,
  // so several calls can be in flight together.
  kavo::test::Call start(const std::string& name, util::Json body = util::Json::object()) {
    kavo::test::Call c(name, std::move(body));
    EXPECT_TRUE(dispatcher->dispatch(app, c.call)) << name;
    return c;
  }
};

TEST(ModelDownloadRow, EmitsProgressToEveryWindowAndAnswersNull) {
  Rows f;
  f.server.route("/ggml-tiny.en.bin", test::ok_response(std::string(2'000, 'x'), 500));
  auto answer = f.start("whisper_download_model", util::Json{{"modelId", "tiny.en"}}).wait();
  ASSERT_TRUE(answer.result) << answer.result.error();
  EXPECT_EQ(*answer.result, util::Json(nullptr));
  EXPECT_EQ(kavo::test::read_bytes(f.dir.path() / "models" / "ggml-tiny.en.bin"), std::string(2'000, 'x'));
  const auto events = f.app.events_named("kavo://whisper-download-progress");
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) EXPECT_FALSE(e.target.has_value()) << "to every window";
  EXPECT_EQ(util::write_compact(events.back().payload), R"({"downloaded_mb":0.0,"percent":100,"total_mb":0.0})");
  ASSERT_GE(events.size(), 2u);
  // The last two events both say 100: one from the transfer loop when the final bytes arrived,
  // then the closing payload.
  EXPECT_EQ(events[events.size() - 2].payload["percent"], util::Json(100u)) << "the loop's last event";
}

TEST(ModelDownloadRow, StalledDownloadsLeaveTheBlockingPoolToFileCommands) {
  std::signal(SIGPIPE, SIG_IGN);
  Rows f;
  // One promise serves all the routes, so a single set_value frees every transfer together.
  std::promise<void> release;
  const auto hold = release.get_future().share();
  std::vector<kavo::test::Call> downloads;
  // Starts one download per catalogue entry, since a model can have only one running at a time. If
  // each of them kept a blocking thread, the file commands below would never get one.
  for (const auto& entry : kModelCatalog) {
    const auto id = entry.id;
    ScriptedResponse held = test::ok_response(body_of(8'000), 1'000);
    held.hold = hold;
    f.server.route("/" + std::string(model_file_name(id)), held);
    downloads.push_back(f.start("whisper_download_model", util::Json{{"modelId", std::string(short_id(id))}}));
  }
  // Every model's transfer is under way and stalls, more of them than the pool has threads.
  ASSERT_TRUE(kavo::test::eventually([&] { return f.server.requests().size() == kModelCatalog.size(); }));

  // File commands still get their answers, and a second download of a running model is refused.
  auto settings = f.start("local_config_get").wait();
  EXPECT_TRUE(settings.result) << kavo::test::fail_text(settings.result);
  auto history = f.start("session_history_get", util::Json{{"sessionId", "s1"}}).wait();
  EXPECT_TRUE(history.result) << kavo::test::fail_text(history.result);
  auto again = f.start("whisper_download_model", util::Json{{"modelId", "tiny"}}).wait();
  ASSERT_FALSE(again.result);
  EXPECT_EQ(again.result.error(), "download already in progress: tiny");
  // Checked after the file commands have answered: the downloads were still open all that time, so
  // those answers did not depend on a transfer finishing.
  for (const auto& d : downloads) EXPECT_FALSE(d.answered()) << d.name;

  // The held transfers must now complete normally, which shows that waiting and the refused second
  // call did them no harm.
  release.set_value();
  for (const auto& d : downloads) {
    auto done = d.wait();
    EXPECT_TRUE(done.result) << kavo::test::fail_text(done.result);
  }
}

}  // namespace
}  // namespace kavo::speech_models
