#include "features/settings/commands.hpp"

#include "features/settings/local_settings.hpp"
#include "features/settings/session_history.hpp"
#include "features/settings/stt_config.hpp"

namespace kavo::settings {

using namespace platform::shell;

std::vector<CommandRow> settings_commands() {
  std::vector<CommandRow> rows;
  rows.push_back(async_blocking_command("stt_get_mode", &stt_get_mode));
  rows.push_back(async_blocking_command("stt_set_mode", &stt_set_mode, arg("mode", &read_stt_mode)));
  rows.push_back(async_blocking_command("stt_get_language", &stt_get_language));
  rows.push_back(async_blocking_command("stt_set_language", &stt_set_language, text("language")));
  rows.push_back(async_blocking_command("local_config_get", &local_config_get));
  rows.push_back(async_blocking_command("local_config_set_auto_escalation", &local_config_set_auto_escalation,
                                        boolean("enabled")));
  rows.push_back(async_blocking_command("local_config_set_budget_caps_enabled",
                                        &local_config_set_budget_caps_enabled, boolean("enabled")));
  rows.push_back(async_blocking_command("local_config_set_budget_cap", &local_config_set_budget_cap, text("key"),
                                        number("value")));
  rows.push_back(async_blocking_command("session_history_get", &session_history_get, text("sessionId")));
  rows.push_back(async_blocking_command("session_history_save", &session_history_save, text("sessionId"),
                                        text("turnsJson")));
  return rows;
}

}  // namespace kavo::settings
