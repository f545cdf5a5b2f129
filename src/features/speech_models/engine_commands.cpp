/*
 * Binds the engine commands' names and argument keys to the coroutines that carry them out. Each
 * row receives the shared WhisperState as an argument, so the rows work on whatever model that
 * state holds. The two debug WAV rows go through small coroutines that first turn the app into its
 * data folder.
 */
#include "features/speech_models/engine_commands.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "features/speech_models/engine_diagnostics.hpp"
#include "features/speech_models/model_loading.hpp"
#include "features/speech_models/whisper_state.hpp"

namespace kavo::speech_models {

namespace {

using namespace platform::shell;

// The folder is fetched before the co_await, so the app reference isn't used once the self test is
// running.
runtime::Task<CommandResult> self_test_row(App& app, std::shared_ptr<WhisperState> state) {
  auto data_dir = app.app_data_dir();
  co_return co_await whisper_self_test(std::move(state), std::move(data_dir));
}

// transcribe_debug_wav answers plain JSON, so wrapping it makes this row succeed even for a
// refusal; callers have to look at its "ok" field.
runtime::Task<CommandResult> debug_wav_row(App& app, std::shared_ptr<WhisperState> state) {
  auto data_dir = app.app_data_dir();
  auto answer = co_await transcribe_debug_wav(std::move(state), std::move(data_dir));
  co_return CommandResult(std::move(answer));
}

}  // namespace

std::vector<CommandRow> speech_engine_commands(EngineCommandDeps deps) {
  std::vector<CommandRow> rows;
  // The executor is copied into the handler, which therefore doesn't depend on `deps` outliving
  // this function.
  rows.push_back(async_command(
      "whisper_load_model",
      [blocking = deps.blocking](App& app, std::string model_id, std::shared_ptr<WhisperState> state) {
        return whisper_load_model(app, std::move(state), std::move(model_id), blocking);
      },
      text("modelId"), state<WhisperState>("state")));
  rows.push_back(async_command(
      "whisper_transcribe",
      [](App&, std::string audio_b64, std::uint32_t sample_rate, std::optional<std::string> language,
         std::shared_ptr<WhisperState> state) {
        return whisper_transcribe(std::move(state), std::move(audio_b64), sample_rate, std::move(language));
      },
      text("audioB64"), u32("sampleRate"), opt(text("language")), state<WhisperState>("state")));
  rows.push_back(async_command(
      "whisper_benchmark",
      [](App&, std::shared_ptr<WhisperState> state) { return whisper_benchmark(std::move(state)); },
      state<WhisperState>("state")));
  rows.push_back(async_command("whisper_self_test", &self_test_row, state<WhisperState>("state")));
  rows.push_back(async_command("transcribe_debug_wav", &debug_wav_row, state<WhisperState>("state")));
  return rows;
}

}  // namespace kavo::speech_models
