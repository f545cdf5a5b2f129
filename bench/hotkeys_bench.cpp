// The hotkey path: the matcher per key event (it runs for every key of the desktop),
// and from a key injected into an X server (Xvfb) to the kavo://hotkey-pressed event.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "features/hotkeys/hotkeys.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_input_hook.hpp"
#include "platform/x11/x11_input_hook.hpp"
#include "support/xvfb.hpp"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace kavo::hotkeys;

struct Matcher {
  boost::asio::io_context ctx;
  HotkeyChannel channel = HotkeyChannel::unbounded(ctx.get_executor());
  HotkeyState state{channel, *parse_combo("Ctrl+Space"), *parse_combo("Ctrl+Tab"), *parse_combo("Alt+KeyB")};
};

// A key no binding uses, down and up: what nearly every event of the desktop is.
void BM_MatchOtherKey(benchmark::State& state) {
  Matcher m;
  for (auto _ : state) {
    benchmark::DoNotOptimize(match_hotkey_event(m.state, 65, true, false, 1000));
    benchmark::DoNotOptimize(match_hotkey_event(m.state, 65, false, true, 1000));
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_MatchOtherKey);

// Ctrl down, Space down (sends AskDown), Space up, Ctrl up, through the hook's whole
// step (live modifiers, the check against the input system, the match); the event sent
// is taken off the channel again.
void BM_HandleAskPress(benchmark::State& state) {
  Matcher m;
  kavo::platform::fake::FakeInputHook hook;
  hook.set_pressed_modifiers(ModifierFlags{.ctrl = true});
  for (auto _ : state) {
    handle_input_event(m.state, hook, {162, true, false}, 1000);
    handle_input_event(m.state, hook, {32, true, false}, 1000);
    handle_input_event(m.state, hook, {32, false, true}, 1000);
    handle_input_event(m.state, hook, {162, false, true}, 1000);
    benchmark::DoNotOptimize(m.channel.try_receive());
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_HandleAskPress);

// A key down in an X server to the pressed event of the bridge (real hook, real bridge,
// 30 ms tick): per-press latency, with its median and 99th percentile as counters.
void BM_XTestKeyDownToPressedEvent(benchmark::State& state) {
  kavo::test::Xvfb xvfb;
  if (!xvfb.start()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  Display* d = XOpenDisplay(xvfb.display.c_str());
  kavo::platform::fake::FakeApp app;
  std::mutex mutex;
  std::condition_variable cv;
  int pressed = 0, released = 0;
  app.listen("kavo://hotkey-pressed", [&](const kavo::util::Json&) {
    std::lock_guard lock(mutex);
    ++pressed;
    cv.notify_all();
  });
  app.listen("kavo://hotkey-released", [&](const kavo::util::Json&) {
    std::lock_guard lock(mutex);
    ++released;
    cv.notify_all();
  });
  kavo::runtime::Runtime rt;
  HotkeyDeps deps;
  deps.executor = rt.executor();
  deps.hook = std::make_shared<kavo::platform::x11::X11InputHook>(xvfb.display);
  auto started = start_hotkey_bridge(app, std::make_shared<HotkeyHandlerMap>(), {}, deps);
  if (!started) {
    state.SkipWithError("no hotkeys");
    return;
  }
  const auto ctrl = XKeysymToKeycode(d, XK_Control_L), space = XKeysymToKeycode(d, XK_space);
  XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
  XSync(d, False);
  std::vector<double> micros;
  for (auto _ : state) {
    std::unique_lock lock(mutex);
    const int before = pressed;
    const auto t0 = std::chrono::steady_clock::now();
    XTestFakeKeyEvent(d, space, True, CurrentTime);
    XFlush(d);
    cv.wait(lock, [&] { return pressed > before; });
    const auto dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(dt);
    micros.push_back(dt * 1e6);
    const int ended = released;
    XTestFakeKeyEvent(d, space, False, CurrentTime);
    XFlush(d);
    cv.wait(lock, [&] { return released > ended; });  // the next press is a new one
  }
  XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
  XSync(d, False);
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  rt.stop();
  XCloseDisplay(d);
}
BENCHMARK(BM_XTestKeyDownToPressedEvent)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace
