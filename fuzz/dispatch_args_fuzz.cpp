// The dispatcher's argument reading, row by row. An input "<name>\n<body>" calls that
// name (a name that is no command must be left unanswered); any other input has its
// first byte pick a row of the real command table and the rest as the body. The body is
// the argument object, or raw bytes when it is no JSON object.
// Every call runs through the real dispatcher over fake platform services and a temp
// data folder, and must answer exactly once, in bounded time, with a result or a
// non-empty error text. Whatever a row reaches over the network is a loopback server:
// the model downloads, the updater's manifest, and the backend, whose address a
// set_ws_url keeps only as a path below the loopback server's (start_mic and
// send_ws_control get that address with credentials before they run).
#include <curl/curl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/setup_hook.hpp"
#include "features/hotkeys/hotkeys.hpp"
#include "features/updater/updater.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/loopback_responder.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_audio_host.hpp"
#include "platform/fake/fake_display.hpp"
#include "platform/fake/fake_key_injector.hpp"
#include "platform/fake/fake_launcher.hpp"
#include "platform/fake/fake_mixer.hpp"
#include "platform/fake/fake_process_lister.hpp"
#include "platform/fake/fake_system_info.hpp"
#include "platform/shell/command_call.hpp"
#include "runtime/runtime.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kavo::platform::shell::CommandBody;
using kavo::platform::shell::CommandResult;
using kavo::util::Json;

// Rows that connect to the backend: they are given its (loopback) address first.
constexpr std::array<std::string_view, 2> kBackendRows = {"start_mic", "send_ws_control"};

// A minisign public key (of no secret key anyone holds), so the updater's check goes as far
// as fetching the manifest.
constexpr std::string_view kUpdateKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkKUldRQkFnTUVCUVlIQ0NBaElpTWtKU1luS0NrcUt5d3RMaTh3TVRJek5EVTJOemc1"
    "T2pzOFBUNC8K";

// How long one call may take to answer.
constexpr auto kAnswerLimit = 30s;

fs::path make_data_dir() {
  std::string tmpl = (fs::temp_directory_path() / "kavo-fuzz-dispatch-XXXXXX").string();
  KAVO_FUZZ_CHECK(::mkdtemp(tmpl.data()) != nullptr);
  return tmpl;
}

// One app, runtime and dispatcher for the whole run, with the managed state the setup
// hook registers.
struct Harness {
  // libcurl (and with it OpenSSL) set up before any thread and torn down after the runtime
  // stops: OpenSSL's exit handler then runs after the pool threads are gone, not before,
  // when it would drop the per-thread state they still hold.
  struct CurlGlobal {
    CurlGlobal() { KAVO_FUZZ_CHECK(::curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK); }
    ~CurlGlobal() { ::curl_global_cleanup(); }
  } curl;
  kavo::fuzz::LoopbackResponder server;  // answers 404 to every request
  fs::path data = make_data_dir();
  kavo::platform::fake::FakeApp app{{"main", "popup", "kavo-browser-pane"}, data};
  kavo::platform::fake::FakeLauncher launcher;
  kavo::platform::fake::FakeProcessLister processes;
  kavo::platform::fake::FakeSystemInfo system_info;
  std::shared_ptr<kavo::platform::fake::FakeAudioHost> audio = std::make_shared<kavo::platform::fake::FakeAudioHost>();
  std::shared_ptr<kavo::platform::fake::FakeDisplay> display = std::make_shared<kavo::platform::fake::FakeDisplay>();
  kavo::runtime::Runtime runtime{{.worker_threads = 2, .blocking_threads = 2}};
  std::unique_ptr<kavo::app::Dispatcher> dispatcher;
  std::vector<std::string> names;  // the rows driven, in table order
  std::vector<std::string> all_names;
  // Reply counts of earlier calls: a late second answer shows up on a later input.
  std::vector<std::shared_ptr<std::atomic<int>>> recent;
  std::size_t next_recent = 0;

  Harness() {
    // A proxy from the environment would take the requests off the machine.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(name);
    kavo::app::SetupDeps deps;
    deps.executor = runtime.executor();
    deps.blocking = runtime.blocking_executor();
    deps.icon = kavo::platform::shell::Icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
    deps.start_hotkeys = [](kavo::app::App&, std::shared_ptr<kavo::hotkeys::HotkeyHandlerMap>)
        -> std::expected<std::shared_ptr<kavo::hotkeys::HotkeyRuntime>, std::string> {
      return std::make_shared<kavo::hotkeys::HotkeyRuntime>();
    };
    deps.audio = audio;
    deps.mixer = std::make_shared<kavo::platform::fake::FakeMixer>();
    deps.keys = std::make_shared<kavo::platform::fake::FakeKeyInjector>();
    KAVO_FUZZ_CHECK(kavo::app::run_setup(app, deps).has_value());

    kavo::app::CommandServices services;
    services.launcher = &launcher;
    services.processes = &processes;
    services.blocking = runtime.blocking_executor();
    services.audio = audio;
    services.display = display;
    services.system_info = &system_info;
    services.model_download_base_url = server.base();
    auto updater = std::make_shared<kavo::updater::UpdaterConfig>();
    updater->endpoint = server.https() + "/latest.json";
    updater->public_key = std::string(kUpdateKey);
    updater->current_version = "0.0.1";
    updater->install_dir = data / "install";
    updater->program = "kavomate";
    services.updater = std::move(updater);
    auto rows = kavo::app::command_table(services);
    for (const auto& row : rows) all_names.emplace_back(row.name);
    names = all_names;
    dispatcher = std::make_unique<kavo::app::Dispatcher>(runtime, std::move(rows));
    recent.resize(64);
  }

  ~Harness() {
    runtime.stop();
    std::error_code ec;
    fs::remove_all(data, ec);
  }

  // The backend's address for `rest` (what followed the scheme of a fuzzed one).
  std::string backend_url(std::string_view scheme, std::string_view rest) const {
    return std::string(scheme) + "127.0.0.1:" + std::to_string(server.port()) + "/" + std::string(rest);
  }

  // Runs `call` through the dispatcher and waits for its one answer.
  CommandResult call_and_wait(kavo::platform::shell::CommandCall call) {
    auto replies = std::make_shared<std::atomic<int>>(0);
    auto answer = std::make_shared<CommandResult>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    const std::string name = call.name;
    call.window_label = "main";
    call.reply = [replies, answer, answered](CommandResult r) {
      if (replies->fetch_add(1) == 0) {
        *answer = std::move(r);
        answered->store(true, std::memory_order_release);
      }
    };
    KAVO_FUZZ_CHECK(dispatcher->dispatch(app, call));
    // The UI thread's queued work runs here, as the shell's main loop would run it.
    const auto end = std::chrono::steady_clock::now() + kAnswerLimit;
    while (!answered->load(std::memory_order_acquire)) {
      app.run_pending();
      if (std::chrono::steady_clock::now() > end) {
        std::fprintf(stderr, "[fuzz] no answer to %s\n", name.c_str());
        std::abort();
      }
      std::this_thread::sleep_for(50us);
    }
    app.run_pending();
    KAVO_FUZZ_CHECK(replies->load() == 1);
    recent[next_recent++ % recent.size()] = replies;
    return std::move(*answer);
  }

  // The data folder back to empty, so each input starts from the same files.
  void reset_data() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data, ec)) fs::remove_all(entry.path(), ec);
    app.clear_events();
  }
};

Harness& harness() {
  static Harness h;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Harness& h = harness();
  for (const auto& count : h.recent)
    if (count) KAVO_FUZZ_CHECK(count->load() == 1);
  h.reset_data();

  const std::string_view text = kavo::fuzz::as_text(data, size);
  std::string name;
  std::string_view rest;
  if (const auto nl = text.find('\n'); nl != std::string_view::npos && nl <= kavo::app::kMaxCommandName + 1) {
    name = std::string(text.substr(0, nl));
    rest = text.substr(nl + 1);
  }
  const bool known = std::find(h.all_names.begin(), h.all_names.end(), name) != h.all_names.end();
  if (!known || std::find(h.names.begin(), h.names.end(), name) == h.names.end()) {
    if (!name.empty() && !known) {
      // Not a command: the dispatcher says so and leaves the reply alone.
      auto replies = std::make_shared<std::atomic<int>>(0);
      kavo::platform::shell::CommandCall call;
      call.name = name;
      call.reply = [replies](CommandResult) { replies->fetch_add(1); };
      KAVO_FUZZ_CHECK(!h.dispatcher->dispatch(h.app, call));
      KAVO_FUZZ_CHECK(call.name == name);
      KAVO_FUZZ_CHECK(replies->load() == 0);
      return 0;
    }
    name = h.names[data[0] % h.names.size()];
    rest = text.substr(1);
  }
  CommandBody body = Json::object();
  if (auto doc = kavo::util::parse_strict(rest); doc && doc->is_object()) {
    body = std::move(*doc);
  } else {
    body = std::vector<std::uint8_t>(rest.begin(), rest.end());
  }
  auto* args = std::get_if<Json>(&body);
  if (name == "set_ws_url" && args && args->contains("url") && (*args)["url"].is_string()) {
    // The backend stays on this machine: a ws address keeps what followed its scheme as a path.
    const std::string url = (*args)["url"].get<std::string>();
    for (std::string_view scheme : {"ws://", "wss://"})
      if (url.starts_with(scheme)) (*args)["url"] = h.backend_url(scheme, std::string_view(url).substr(scheme.size()));
  }
  if (std::find(kBackendRows.begin(), kBackendRows.end(), name) != kBackendRows.end()) {
    kavo::platform::shell::CommandCall creds;
    creds.name = "set_ws_url";
    creds.body = Json{{"url", h.backend_url("ws://", "ws")}, {"sessionId", "fuzz"}, {"expiresAtMs", 4102444800000u}};
    KAVO_FUZZ_CHECK(h.call_and_wait(std::move(creds)).has_value());
  }

  kavo::platform::shell::CommandCall call;
  call.name = name;
  call.body = std::move(body);
  const CommandResult answer = h.call_and_wait(std::move(call));
  if (!answer) KAVO_FUZZ_CHECK(!answer.error().empty());
  return 0;
}
