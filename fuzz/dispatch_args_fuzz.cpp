// The dispatcher's argument reading, row by row. An input "<name>\n<body>" calls that
// name (a name that is no command must be left unanswered); any other input has its
// first byte pick a row of the real command table and the rest as the body. The body is
// the argument object, or raw bytes when it is no JSON object.
// Every call runs through the real dispatcher over fake platform services and a temp
// data folder, and must answer exactly once, in bounded time, with a result or a
// non-empty error text.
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
#include "fuzz/fuzz_check.hpp"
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

// Rows whose effect reaches beyond the fakes: start_mic and send_ws_control connect to
// the backend URL a fuzzed set_ws_url stored, whisper_download_model downloads from the
// network, and so do the updater's check (with a build that has an update key) and its
// download-and-install.
constexpr std::array<std::string_view, 5> kLeftOut = {"start_mic", "send_ws_control", "whisper_download_model",
                                                      "plugin:updater|check", "plugin:updater|download_and_install"};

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
    auto rows = kavo::app::command_table(services);
    for (const auto& row : rows) all_names.emplace_back(row.name);
    for (const auto& row : rows)
      if (std::find(kLeftOut.begin(), kLeftOut.end(), row.name) == kLeftOut.end()) names.emplace_back(row.name);
    dispatcher = std::make_unique<kavo::app::Dispatcher>(runtime, std::move(rows));
    recent.resize(64);
  }

  ~Harness() {
    runtime.stop();
    std::error_code ec;
    fs::remove_all(data, ec);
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

  auto replies = std::make_shared<std::atomic<int>>(0);
  auto answer = std::make_shared<CommandResult>();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  kavo::platform::shell::CommandCall call;
  call.name = name;
  call.body = std::move(body);
  call.window_label = "main";
  call.reply = [replies, answer, answered](CommandResult r) {
    if (replies->fetch_add(1) == 0) {
      *answer = std::move(r);
      answered->store(true, std::memory_order_release);
    }
  };
  KAVO_FUZZ_CHECK(h.dispatcher->dispatch(h.app, call));

  // The UI thread's queued work runs here, as the shell's main loop would run it.
  const auto end = std::chrono::steady_clock::now() + kAnswerLimit;
  while (!answered->load(std::memory_order_acquire)) {
    h.app.run_pending();
    if (std::chrono::steady_clock::now() > end) {
      std::fprintf(stderr, "[fuzz] no answer to %s\n", name.c_str());
      std::abort();
    }
    std::this_thread::sleep_for(50us);
  }
  h.app.run_pending();
  KAVO_FUZZ_CHECK(replies->load() == 1);
  if (!*answer) KAVO_FUZZ_CHECK(!answer->error().empty());
  h.recent[h.next_recent++ % h.recent.size()] = replies;
  return 0;
}
