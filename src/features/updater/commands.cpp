/*
 * Builds the command rows through which a page drives the updater. The handlers share one Updater
 * through a shared pointer, so they act on the same state and keep it alive as long as a row
 * exists. Download handlers also pass on a function that forwards each progress step as an event.
 */
#include "features/updater/commands.hpp"

#include <algorithm>

#include "util/json.hpp"

namespace kavo::updater {

namespace {

using namespace platform::shell;
using util::Json;

// The check's limit when the page names none.
constexpr long kDefaultCheckTimeoutMs = 30'000;
// Ten minutes. The cap is applied before the cast to long, so a huge request cannot overflow it.
constexpr std::uint64_t kMaxCheckTimeoutMs = 600'000;

// The returned function holds a reference to `app` and must not outlive it. The step is const, so
// the rid goes into a copy.
ProgressFn progress_to_hub(App& app, std::uint32_t rid) {
  return [&app, rid](const Json& step) {
    Json payload = step;
    payload["rid"] = rid;
    (void)app.emit_to(kUpdateProgressWindow, kUpdateProgressEvent, util::sorted_keys(payload));
  };
}

}  // namespace

std::vector<CommandRow> updater_commands(std::shared_ptr<const UpdaterConfig> config) {
  auto updater = std::make_shared<Updater>(config ? *config : build_updater_config());
  std::vector<CommandRow> rows;
  rows.push_back(async_blocking_command(
      "plugin:updater|check",
      [updater](App&, std::optional<std::uint64_t> timeout) -> CommandResult {
        // A missing or zero timeout takes the default; 900000 is cut to 600000.
        const long limit = timeout && *timeout > 0 ? static_cast<long>(std::min<std::uint64_t>(*timeout, kMaxCheckTimeoutMs))
                                                   : kDefaultCheckTimeoutMs;
        auto offer = updater->check(limit);
        if (!offer) return std::unexpected(offer.error());
        // The outer layer is success or error; an empty inner one means no offer, which the page
        // receives as null.
        return *offer ? offer_json(**offer) : Json(nullptr);
      },
      opt(u64("timeout"))));
  rows.push_back(async_blocking_command(
      "plugin:updater|download",
      [updater](App& app, std::uint32_t rid) { return updater->download(rid, progress_to_hub(app, rid)); },
      u32("rid")));
  rows.push_back(async_blocking_command(
      "plugin:updater|install", [updater](App&, std::uint32_t rid) { return updater->install(rid); }, u32("rid")));
  rows.push_back(async_blocking_command(
      "plugin:updater|download_and_install",
      [updater](App& app, std::uint32_t rid) { return updater->download_and_install(rid, progress_to_hub(app, rid)); },
      u32("rid")));
  rows.push_back(sync_command(
      "plugin:resources|close", [updater](App&, std::uint32_t rid) { return updater->close(rid); }, u32("rid")));
  return rows;
}

}  // namespace kavo::updater
