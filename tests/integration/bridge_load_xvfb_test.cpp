// The real program under Xvfb with both app pages firing thousands of calls at once
// through the bridge (sync and async rows, answers and errors, unknown names): every
// call settles once with the answer of its own call, within a bound, while the hub
// page keeps painting (its requestAnimationFrame counter moves).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "xvfb_support.hpp"

namespace {

using namespace kavo::test;
using kavo::util::Json;

constexpr auto kStartTimeout = 90s;
constexpr auto kSettleTimeout = 120s;
constexpr int kCallsPerPage = 2400;
constexpr double kSpanOfSeveralFramesMs = 500;
constexpr auto kHub = "kavo://localhost/index.html?mode=hub";
constexpr auto kOverlay = "kavo://localhost/index.html?mode=overlay";

// Starts the burst in the current page and answers at once; window.__load records it.
// Each kind of call carries its index into what it sends, so an answer that reached the
// wrong call does not match.
const std::string kFire = R"JS(
const s = window.__KAVO_SHELL__;
const total = )JS" + std::to_string(kCallsPerPage) + R"JS(;
const load = {total, settled: 0, wrong: [], frames: 0, framesInFlight: 0, maxGapMs: 0, latencies: [],
              visible: document.visibilityState === "visible", startedMs: performance.now(), doneMs: 0};
window.__load = load;
let last = 0;
const tick = (t) => {
  load.frames++;
  if (load.settled < load.total) {
    load.framesInFlight++;
    if (last) load.maxGapMs = Math.max(load.maxGapMs, t - last);
    last = t;
  }
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
const kinds = [
  // sync, answered
  (i) => [s.invoke("diag_log", {line: "load " + i}), (v) => v === null, null],
  // sync, refused by the argument reader
  (i) => [s.invoke("hotkey_set_capturing", {capturing: "x" + i}), null, (e) => e.includes('"x' + i + '"')],
  // async, answered
  (i) => [s.invoke("stt_get_mode", {}), (v) => v && (v.mode === "cloud" || v.mode === "local"), null],
  // async, refused by the argument reader
  (i) => [s.invoke("stt_set_language", {language: i}), null, (e) => e.includes("`" + i + "`")],
  // async on the blocking pool, answered with the record this call saved
  (i) => [s.invoke("local_config_set_budget_cap", {key: "max_tts_chars_per_turn", value: i % 2000}),
          (v) => v && v.max_tts_chars_per_turn === i % 2000, null],
  // not a command
  (i) => [s.invoke("no_such_command_" + i, {}), null, (e) => e === "Command no_such_command_" + i + " not found"],
];
for (let i = 0; i < total; i++) {
  const sent = performance.now();
  const [p, good, bad] = kinds[i % kinds.length](i);
  const settle = (ok, value) => {
    load.settled++;
    load.latencies.push(performance.now() - sent);
    const fits = ok ? good && good(value) : bad && bad(String(value));
    if (!fits && load.wrong.length < 5) load.wrong.push({i, ok, value});
    if (load.settled === load.total) load.doneMs = performance.now();
  };
  p.then((v) => settle(true, v), (e) => settle(false, e));
}
return total;
)JS";

// A frame loop run before the load (stopped by setting the count negative).
constexpr auto kWarmFrames = R"JS(
window.__warmFrames = 0;
const tick = () => { if (window.__warmFrames >= 0) { window.__warmFrames++; requestAnimationFrame(tick); } };
requestAnimationFrame(tick);
)JS";

const std::string kState =
    "const l = window.__load; return {settled: l.settled, total: l.total, wrong: l.wrong, frames: l.frames,"
    " framesInFlight: l.framesInFlight, maxGapMs: l.maxGapMs, visible: l.visible,"
    " elapsedMs: l.doneMs ? l.doneMs - l.startedMs : -1,"
    " p99Ms: l.latencies.length ? [...l.latencies].sort((a, b) => a - b)[Math.floor(l.latencies.length * 0.99)] : -1};";

TEST(BridgeLoadXvfb, ThousandsOfCallsFromBothPagesEachGetTheirOwnAnswer) {
  DriverSession session;
  ASSERT_EQ(session.start_on_hub(kStartTimeout), "");
  Driver& wd = *session.wd;
  const auto hub = wd.find_page(kHub);
  ASSERT_TRUE(hub);
  std::optional<std::string> overlay;
  ASSERT_TRUE(wait_until(
      [&] {
        overlay = wd.find_page(kOverlay);
        return overlay && wd.run("return typeof window.__KAVO_SHELL__ === 'object';") == Json(true);
      },
      kStartTimeout))
      << "no overlay page with a bridge";

  const std::vector<std::pair<std::string, std::string>> pages = {{"hub", *hub}, {"overlay", *overlay}};
  // Each page runs a frame loop before the load: a page's first animation frame can be
  // late to start, which says nothing about painting under load.
  for (const auto& [name, handle] : pages) {
    wd.switch_to(handle);
    wd.run(kWarmFrames);
    wait_until([&] { return wd.run("return window.__warmFrames >= 3;") == Json(true); }, 3s);
    wd.run("window.__warmFrames = -1e9;");
  }

  // Both bursts are in flight together: the second starts before the first settles.
  for (const auto& [name, handle] : pages) {
    wd.switch_to(handle);
    ASSERT_EQ(wd.run(kFire), Json(kCallsPerPage)) << name;
  }

  for (const auto& [name, handle] : pages) {
    SCOPED_TRACE(name);
    wd.switch_to(handle);
    Json state;
    const bool settled = wait_until(
        [&] {
          state = wd.run(kState);
          return state.is_object() && state.value("settled", 0) == state.value("total", -1);
        },
        kSettleTimeout);
    ASSERT_TRUE(settled) << "unsettled calls: " << state.dump();
    EXPECT_EQ(state["wrong"], Json::array()) << "calls with another call's answer (first five)";
    if (state.value("visible", false)) {
      // The page paints through a burst long enough to span several frames: answers reach
      // it in batches between frames.
      if (state.value("elapsedMs", -1.0) > kSpanOfSeveralFramesMs) {
        EXPECT_GT(state.value("framesInFlight", 0), 0) << "no frame painted while " << state.value("elapsedMs", -1.0)
                                                        << " ms of calls were in flight";
      }
      // The page paints on after the calls.
      const int before = wd.run(kState).value("frames", 0);
      EXPECT_TRUE(wait_until([&] { return wd.run(kState).value("frames", 0) > before; }, 10s))
          << "the frame counter stopped";
    }
    std::printf("[load] %s: %d calls settled in %.0f ms (p99 %.0f ms); %d frames meanwhile, longest frame gap %.0f ms\n",
                name.c_str(), kCallsPerPage, state.value("elapsedMs", -1.0), state.value("p99Ms", -1.0),
                state.value("framesInFlight", 0), state.value("maxGapMs", 0.0));
  }
  // The hub paints: it is the shown window.
  wd.switch_to(*hub);
  EXPECT_TRUE(wd.run(kState).value("visible", false)) << "the hub page was not visible";
  wd.end();
}

}  // namespace
