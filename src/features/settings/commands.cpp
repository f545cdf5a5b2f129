/*
 * Builds the command rows for settings and session history. Read rows go straight to the blocking
 * pool; a save row first works out the path of the file it will change and queues its job under
 * that path. The save rows share one SerialQueues object, so two different commands that write the
 * same file, such as the two speech setters, meet in the same queue. The path lambdas in
 * settings_commands must therefore name the file the save function really writes.
 */
#include "features/settings/commands.hpp"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "features/settings/local_settings.hpp"
#include "features/settings/session_history.hpp"
#include "features/settings/stt_config.hpp"
#include "runtime/serial_queues.hpp"

namespace kavo::settings {

using namespace platform::shell;

namespace {

// `job` after the saves queued before it under `key`. Out of the rows' generic lambdas:
// clang 16 leaves the members of what such a coroutine instantiates undefined.
runtime::Task<CommandResult> queued_save(std::shared_ptr<runtime::SerialQueues> queues, std::string key,
                                         std::move_only_function<CommandResult()> job) {
  // The result has two layers: the outer error means the queue gave no result for the job, the
  // inner CommandResult is the job's own answer and passes through unchanged, error or not.
  auto done = co_await queues->run(std::move(key), std::move(job));
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return std::move(*done);
}

// A save row: `fn(app, values...)` runs on the blocking pool after the saves queued
// before it for the file `file(app, values...)` names.
template <class File, class Fn, class... P>
CommandRow save_command(std::shared_ptr<runtime::SerialQueues> queues, std::string_view name, File file, Fn fn,
                        P... params) {
  return async_command(
      name,
      [queues, file, fn](App& app, auto... values) -> runtime::Task<CommandResult> {
        // Computed before the values are moved into the job's call; the path lambdas take them by
        // const reference, so they are still whole for the capture below.
        std::string key = file(app, values...).string();
        // Named job: g++ 12 destroys closure temporaries in a co_await operand twice.
        std::move_only_function<CommandResult()> job = [&app, fn, values...]() mutable -> CommandResult {
          return fn(app, std::move(values)...);
        };
        co_return co_await queued_save(queues, std::move(key), std::move(job));
      },
      std::move(params)...);
}

}  // namespace

std::vector<CommandRow> settings_commands(SettingsServices services) {
  // Each save row copies this pointer, so the queues live as long as any row that uses them.
  auto queues = std::make_shared<runtime::SerialQueues>(std::move(services.blocking));
  const auto local_file = [](App& app, const auto&...) { return app.app_data_dir() / kLocalConfigFile; };
  const auto stt_file = [](App& app, const auto&...) { return app.app_data_dir() / kSttConfigFile; };
  // The parameters mirror those of session_history_save, the turns being ignored. Ids that
  // sanitise to the same name share a file and so a queue: "a/b" and "a_b" both give a_b.json.
  const auto history_file = [](App& app, const std::string& session_id, const std::string&) {
    return session_history_path(app.app_data_dir(), session_id);
  };

  std::vector<CommandRow> rows;
  rows.push_back(async_blocking_command("stt_get_mode", &stt_get_mode));
  rows.push_back(save_command(queues, "stt_set_mode", stt_file, &stt_set_mode, arg("mode", &read_stt_mode)));
  rows.push_back(async_blocking_command("stt_get_language", &stt_get_language));
  rows.push_back(save_command(queues, "stt_set_language", stt_file, &stt_set_language, text("language")));
  rows.push_back(async_blocking_command("local_config_get", &local_config_get));
  rows.push_back(save_command(queues, "local_config_set_auto_escalation", local_file,
                              &local_config_set_auto_escalation, boolean("enabled")));
  rows.push_back(save_command(queues, "local_config_set_budget_caps_enabled", local_file,
                              &local_config_set_budget_caps_enabled, boolean("enabled")));
  // The argument readers stand in the order of the function's parameters after app: key, then
  // value.
  rows.push_back(save_command(queues, "local_config_set_budget_cap", local_file, &local_config_set_budget_cap,
                              text("key"), number("value")));
  rows.push_back(async_blocking_command("session_history_get", &session_history_get, text("sessionId")));
  rows.push_back(save_command(queues, "session_history_save", history_file, &session_history_save, text("sessionId"),
                              text("turnsJson")));
  return rows;
}

}  // namespace kavo::settings
