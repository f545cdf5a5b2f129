/*
 * Answers questions about the speech model files, stores which model is chosen and runs downloads.
 * The rows that need machine facts or download state share one Context, held by shared pointer, so
 * it lives as long as a row or a running download coroutine uses it. A download claims a slot for
 * its model, then awaits the transfer on the Context's own threads and reports progress as app
 * events. The order of the Context's members matters at shutdown, because transfers still use the
 * others until their pool is joined.
 */
#include "features/speech_models/commands.hpp"

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <system_error>

#include "features/speech_models/model_catalog.hpp"
#include "features/speech_models/model_config.hpp"
#include "features/speech_models/model_download.hpp"
#include "features/speech_models/model_recommendation.hpp"
#include "platform/sysinfo/system_info.hpp"
#include "runtime/spawn.hpp"
#include "runtime/thread_pool.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace kavo::speech_models {

namespace {

using namespace platform::shell;
using util::Json;

// A machine that tells nothing: the fallbacks apply.
class UnknownSystem final : public platform::sysinfo::SystemInfo {
public:
  std::optional<std::uint64_t> total_memory_bytes() const override { return std::nullopt; }
  std::vector<std::string> preferred_ui_languages() const override { return {}; }
  std::optional<std::string> lang_variable() const override { return std::nullopt; }
};

// What the rows share: the machine facts, the download base and the running downloads,
// which have threads of their own (one per model) so that a slow or stalled transfer
// never holds a thread of the shared blocking pool.
struct Context {
  std::shared_ptr<const platform::sysinfo::SystemInfo> fallback;
  // Borrowed, not owned: when set, it must outlive this Context. Null makes sys() use the
  // fallback, which speech_models_commands always fills in.
  const platform::sysinfo::SystemInfo* system = nullptr;
  std::string base_url;
  DownloadTimings timings;
  DownloadRegistry downloads;
  // Each download request holds a pointer to this flag as its cancel signal, so it must still
  // exist when the transfer threads are joined.
  std::atomic<bool> closing{false};
  runtime::ThreadPool transfers{kModelCount};  // last: joined first, while the rest is still here

  // A destructor's body runs before any member is destroyed, so the flag is raised before the pool
  // starts waiting for its threads. Without it the join would last as long as the slowest
  // transfer.
  ~Context() { closing = true; }  // the transfers end at once, then the pool is joined

  const platform::sysinfo::SystemInfo& sys() const { return system ? *system : *fallback; }
};

// The text after the last "." of a file name when a non-empty stem comes before it.
std::optional<std::string_view> extension_of(std::string_view name) {
  // The view points into name. "a.bin" gives "bin", "a.bin.part" gives "part", "a." gives an empty
  // text, and ".bin" gives nullopt because nothing stands before the dot.
  const auto dot = name.rfind('.');
  // ".." needs its own test: its last dot is at position 1, so the check for position 0 does not
  // catch it.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

// Looks at names alone: one entry ending in .bin is enough, whatever its size and whichever model
// is configured. A folder that cannot be examined or opened answers false, not an error.
CommandResult has_model(App& app) {
  const auto folder = models_dir(app);
  std::error_code ec;
  (void)std::filesystem::status(folder, ec);
  if (ec) return Json(false);
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return Json(false);
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    // A listing that breaks off midway counts as no model unless one was found before that point.
    if (ec) break;
    // The file name is a temporary that lives until the end of this condition, so the returned
    // view may be compared here but not kept for later.
    if (extension_of(it->path().filename().string()) == std::optional<std::string_view>("bin")) return Json(true);
  }
  return Json(false);
}

CommandResult model_info(const Context& ctx, App& app) {
  const auto dir = app.app_data_dir();
  const WhisperModelId id = configured_model(dir, ctx.sys());
  const ModelEntry& entry = model_entry(id);
  const auto path = model_file_path(dir, id);
  Json out = Json::object();
  out["expected_size_bytes"] = entry.expected_size_bytes;
  // JSON text has to be UTF-8 while a path may hold other bytes, so this copy is for display and
  // can differ from the real name; stat below uses the path itself.
  out["file_path"] = util::utf8_lossy(path.string());
  struct stat st {};
  // A failed stat is an answer, not an error: the size is null and size_ok false, while the path
  // and the expected size are still reported.
  if (::stat(path.c_str(), &st) == 0) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    out["file_size_bytes"] = size;
    out["model_id"] = std::string(entry.short_id);
    // The test is against the entry's minimum, not its expected size, so a file somewhat smaller
    // than expected can still pass.
    out["size_ok"] = size >= entry.min_size_bytes;
  } else {
    out["file_size_bytes"] = nullptr;
    out["model_id"] = std::string(entry.short_id);
    out["size_ok"] = false;
  }
  return out;
}

CommandResult get_model_config(App& app) { return model_config_json(load_model_config(app.app_data_dir())); }

CommandResult set_model_override(App& app, const std::string& model_id) {
  // Checked before anything is written, so an unknown id leaves the stored config as it was.
  const auto id = parse_model_id(model_id);
  if (!id) return std::unexpected(whisper_error_text(WhisperError::invalid_model_id(model_id)));
  // The record is built afresh and saved whole; nothing of the previous config is carried over.
  const ModelConfig cfg{*id, false};
  if (auto saved = save_model_config(app.app_data_dir(), cfg); !saved) return std::unexpected(saved.error());
  return model_config_json(cfg);
}

CommandResult clear_model_override(const Context& ctx, App& app) {
  // Clearing means saving a default record. The same record then goes to effective_model, so the
  // answer describes the state just written without reading the file again.
  const ModelConfig cfg{};
  if (auto saved = save_model_config(app.app_data_dir(), cfg); !saved) return std::unexpected(saved.error());
  const WhisperModelId recommended = recommend_model(ctx.sys());
  const WhisperModelId effective = effective_model(cfg, ctx.sys());
  Json out = Json::object();
  out["config"] = model_config_json(cfg);
  // The address is for the effective model, the one in use after the clearing, not for the
  // recommended one.
  out["download_url"] = model_download_url(ctx.base_url, effective);
  out["effective_model_id"] = std::string(short_id(effective));
  out["recommended_model_id"] = std::string(short_id(recommended));
  return out;
}

// The slot is taken before the transfer is handed to its thread, so a refused second
// download answers at once and the transfers never wait for a thread.
runtime::Task<std::expected<void, std::string>> download(std::shared_ptr<Context> ctx, App& app, std::string model_id) {
  // Runs while model_id is still whole; the request takes the text over a few lines below.
  auto slot = claim_download(ctx->downloads, model_id);
  if (!slot) co_return std::unexpected(std::move(slot.error()));
  DownloadRequest request;
  request.model_id = std::move(model_id);
  request.base_url = ctx->base_url;
  request.data_dir = app.app_data_dir();
  // The result of emit is dropped, so an event that cannot be delivered does not stop the
  // transfer. app is held by reference and must outlive the download.
  request.progress = [&app](const Json& payload) { (void)app.emit(kDownloadProgressEvent, payload); };
  request.timings = ctx->timings;
  // Points into the Context, whose pool is joined before this flag is destroyed.
  request.cancel = &ctx->closing;
  // The slot travels with the job, so the claim goes on into download_model. Behind a shared_ptr
  // it need not be copied if the closure is; the job moves it out, so it can run once.
  auto job = [request = std::move(request), slot = std::make_shared<DownloadSlot>(std::move(*slot))]() mutable {
    return download_model(request, std::move(*slot));
  };
  auto done = co_await runtime::run_blocking(ctx->transfers.executor(), std::move(job));
  // The outer error comes from running the job on the pool, the inner result is the download's
  // own.
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return std::move(*done);
}

}  // namespace

std::vector<CommandRow> speech_models_commands(SpeechModelsServices services) {
  auto ctx = std::make_shared<Context>();
  // Set before any row can run, so sys() has something to return even when the services bring no
  // system.
  ctx->fallback = std::make_shared<UnknownSystem>();
  ctx->system = services.system;
  ctx->base_url = std::move(services.download_base_url);
  ctx->timings = services.download_timings;

  std::vector<CommandRow> rows;
  rows.push_back(sync_command("whisper_has_model", &has_model));
  rows.push_back(sync_command("whisper_model_info", [ctx](App& app) { return model_info(*ctx, app); }));
  rows.push_back(sync_command("detect_os_locale_cmd",
                              [ctx](App&) -> CommandResult { return Json(detect_os_locale(ctx->sys())); }));
  // The rest read /proc or touch files: on the blocking pool.
  rows.push_back(async_blocking_command("whisper_recommend_model", [ctx](App&) -> CommandResult {
    return Json(std::string(short_id(recommend_model(ctx->sys()))));
  }));
  rows.push_back(async_blocking_command("whisper_get_model_config", &get_model_config));
  rows.push_back(async_blocking_command(
      "whisper_set_model_override", [](App& app, std::string id) { return set_model_override(app, id); },
      text("modelId")));
  rows.push_back(
      async_blocking_command("whisper_clear_model_override", [ctx](App& app) { return clear_model_override(*ctx, app); }));
  // Not a blocking row: the coroutine claims its slot and then waits without holding a shared pool
  // thread, since the transfer has its own.
  rows.push_back(async_command(
      "whisper_download_model", [ctx](App& app, std::string id) { return download(ctx, app, std::move(id)); },
      text("modelId")));
  return rows;
}

}  // namespace kavo::speech_models
