// One screenshot of a 1920 × 1080 monitor into the command's answer: the copy, the
// conversion to RGBA, the base64 text and the JSON object. Over the fake screen (copy
// and encoding only) and over a 1920 × 1080 Xvfb (the real X11 capture).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "features/windows/screen_capture.hpp"
#include "features/windows/screenshot.hpp"
#include "platform/fake/fake_display.hpp"
#include "platform/x11/x11_display.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace kavo;

constexpr std::uint32_t kW = 1920, kH = 1080;

const windows::MonitorEntry kMonitor{"Monitor 1", 0, 1, 0, 0, kW, kH, true};

void screenshot(benchmark::State& s, platform::display::Display& display) {
  windows::MonitorChoice choice;
  choice.source = "picked";
  for (auto _ : s) {
    auto image = windows::capture_monitor_rect(display, 0, 0, kW, kH);
    if (!image) {
      s.SkipWithError(image.error().text().c_str());
      return;
    }
    auto answer = windows::screenshot_answer(*image, kMonitor, choice, std::nullopt, 0);
    benchmark::DoNotOptimize(answer);
  }
  s.SetBytesProcessed(s.iterations() * std::int64_t(kW) * kH * 4);
}

void BM_Screenshot1080pFake(benchmark::State& s) {
  platform::fake::FakeDisplay display;
  display.set_frame(kW, kH, std::vector<std::uint8_t>(std::size_t(kW) * kH * 4, 0x5a));
  screenshot(s, display);
}
BENCHMARK(BM_Screenshot1080pFake)->Unit(benchmark::kMillisecond);

void BM_Screenshot1080pXvfb(benchmark::State& s) {
  test::Xvfb xvfb;
  if (!xvfb.start("1920x1080x24")) {
    s.SkipWithError("Xvfb did not start");
    return;
  }
  platform::x11::X11Display display(xvfb.display);
  screenshot(s, display);
}
BENCHMARK(BM_Screenshot1080pXvfb)->Unit(benchmark::kMillisecond);

void BM_BgrxToRgba1080p(benchmark::State& s) {
  const std::vector<std::uint8_t> src(std::size_t(kW) * kH * 4, 0x33);
  std::vector<std::uint8_t> dst(src.size());
  for (auto _ : s) {
    platform::x11::bgrx_to_rgba(src, dst);
    benchmark::DoNotOptimize(dst.data());
  }
  s.SetBytesProcessed(s.iterations() * std::int64_t(src.size()));
}
BENCHMARK(BM_BgrxToRgba1080p)->Unit(benchmark::kMillisecond);

}  // namespace
