// Throughput of the strict JSON reader and the exact writers, on a small
// settings document and on a session history of many turns; the reader also on
// one object of many keys (its time must grow linearly with the keys).
#include <benchmark/benchmark.h>

#include <string>

#include "util/json.hpp"

namespace {

using kavo::util::Json;

Json settings_document() {
  Json doc = Json::object();
  doc["mode"] = "cloud";
  doc["model"] = "base.en";
  doc["language"] = "en";
  doc["max_estimated_turn_cost_usd"] = 0.02;
  doc["vad_threshold"] = kavo::util::Json(static_cast<double>(0.35f));
  doc["auto_punctuate"] = true;
  doc["input_device_id"] = "USB Microphone::0";
  return doc;
}

Json history_document(int turns) {
  Json doc = Json::array();
  for (int i = 0; i < turns; ++i) {
    doc.push_back(Json{{"role", i % 2 ? "assistant" : "user"},
                       {"text", "Turn " + std::to_string(i) + " with some text, \"quotes\" and caf\xC3\xA9."},
                       {"at_ms", 1700000000000LL + i * 1234},
                       {"confidence", 0.1 * (i % 10)},
                       {"tools", Json::array({"media_next", "screenshot"})}});
  }
  return doc;
}

Json document_for(int64_t turns) { return turns == 0 ? settings_document() : history_document(static_cast<int>(turns)); }

void BM_ParseStrict(benchmark::State& state) {
  const std::string text = kavo::util::write_pretty(document_for(state.range(0)));
  for (auto _ : state) {
    auto doc = kavo::util::parse_strict(text);
    if (!doc) state.SkipWithError(doc.error().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseStrict)->Arg(0)->Arg(200);

// {"k0":0,"k1":1,...}: one flat object of `keys` members.
std::string many_keys_text(int64_t keys) {
  std::string text = "{";
  for (int64_t i = 0; i < keys; ++i) {
    if (i) text.push_back(',');
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  text.push_back('}');
  return text;
}

void BM_ParseStrictManyKeys(benchmark::State& state) {
  const std::string text = many_keys_text(state.range(0));
  for (auto _ : state) {
    auto doc = kavo::util::parse_strict(text);
    if (!doc) state.SkipWithError(doc.error().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseStrictManyKeys)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_WritePretty(benchmark::State& state) {
  const Json doc = document_for(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = kavo::util::write_pretty(doc);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WritePretty)->Arg(0)->Arg(200);

void BM_WriteCompact(benchmark::State& state) {
  const Json doc = document_for(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = kavo::util::write_compact(doc);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteCompact)->Arg(0)->Arg(200);

}  // namespace
