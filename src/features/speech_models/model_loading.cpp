/*
 * Loads a speech model file through the engine of a WhisperState and puts the result into that
 * state. Both entry points settle the model and its path, wait for load_model_on with the blocking
 * executor, and fill the state only on success. They differ in locking: the explicit command takes
 * the lock just for the fill, while the on-demand load relies on its caller holding it throughout.
 */
#include "features/speech_models/model_loading.hpp"

#include <sys/stat.h>

#include <array>
#include <utility>

#include "features/speech_models/model_config.hpp"
#include "features/speech_models/model_recommendation.hpp"
#include "util/json.hpp"

namespace kavo::speech_models {

namespace {

// In the order of model_index. A model added to the catalogue without a figure here still compiles
// and reports 0.
constexpr std::array<std::uint32_t, kModelCount> kRamMb{150, 300, 870, 150, 300, 852};

}  // namespace

std::uint32_t model_ram_mb(WhisperModelId model) { return kRamMb[model_index(model)]; }

runtime::Task<platform::shell::CommandResult> whisper_load_model(platform::shell::App& app,
                                                                 std::shared_ptr<WhisperState> state,
                                                                 std::string model_id, runtime::Executor blocking) {
  const auto model = parse_model_id(model_id);
  if (!model) co_return std::unexpected(whisper_error_text(WhisperError::invalid_model_id(model_id)));
  auto path = model_file_path(app, *model);
  // The shared pointer in the coroutine's own parameters keeps the state alive while the load is
  // awaited.
  auto engine = state->engine;
  auto joined = co_await load_model_on(std::move(blocking), std::move(engine), std::move(path), *model);
  // Two layers of result: the outer error means the job could not be joined, the inner one that
  // the engine failed to load. Neither path touches the state.
  if (!joined) co_return std::unexpected(std::move(joined).error());
  if (!*joined) co_return std::unexpected(whisper_error_text(joined->error()));
  {
    auto guard = co_await state->lock.lock();
    state->fill(std::move(**joined));
  }
  util::Json out = util::Json::object();
  out["is_multilingual"] = model_entry(*model).multilingual;
  out["model_id"] = model_id;
  out["ram_mb"] = model_ram_mb(*model);
  co_return out;
}

runtime::Task<OnDemandLoad> load_configured_model(WhisperState& state, std::filesystem::path data_dir,
                                                  const platform::sysinfo::SystemInfo* system,
                                                  runtime::Executor blocking) {
  // Without system information and without a selection, "en-US" and 0 bytes give tier 0 plus 3,
  // the entry at index 3.
  const auto model = system ? configured_model(data_dir, *system)
                            : load_model_config(data_dir).selected.value_or(recommend_for(kDefaultLocale, 0));
  OnDemandLoad out;
  out.path = model_file_path(data_dir, model);
  struct stat st {};
  // Any stat failure ends up as FileMissing, a denied folder as much as an absent file.
  if (::stat(out.path.c_str(), &st) != 0) {
    out.outcome = OnDemandLoad::Outcome::FileMissing;
    co_return out;
  }
  auto engine = state.engine;
  // Copied, because the load consumes its path while out.path still goes back to the caller.
  auto path = out.path;
  auto joined = co_await load_model_on(std::move(blocking), std::move(engine), std::move(path), model);
  if (!joined) {
    out.outcome = OnDemandLoad::Outcome::JoinFailed;
    out.detail = std::move(joined).error();
  } else if (!*joined) {
    out.outcome = OnDemandLoad::Outcome::LoadFailed;
    out.detail = whisper_error_text(joined->error());
  } else {
    state.fill(std::move(**joined));
  }
  co_return out;
}

}  // namespace kavo::speech_models
