#include "app/command_table.hpp"

#include "app/game_commands.hpp"
#include "app/local_stt_cancel.hpp"
#include "settings/local_settings.hpp"
#include "settings/session_history.hpp"
#include "settings/stt_config.hpp"

namespace kavo::app {

CommandRow not_implemented(std::string_view name, Mode mode) {
  auto answer = [name](App&) -> CommandResult { return std::unexpected("not implemented: " + std::string(name)); };
  return mode == Mode::Sync ? sync_command(name, answer) : async_command(name, answer);
}

namespace {

// The web UI's log line: accepted and dropped.
CommandResult diag_log(App&, std::string) { return Json(nullptr); }

}  // namespace

std::vector<CommandRow> command_table(const CommandServices& services) {
  // Rows in ascending name length; within a length, the order of comparison.
  // A row still answering "not implemented" gets its parameters with its handler.
  std::vector<CommandRow> rows;
  rows.reserve(66);
  // 8
  rows.push_back(sync_command("diag_log", &diag_log, text("line")));
  rows.push_back(not_implemented("stop_mic", Mode::Async));
  // 9, 10
  rows.push_back(not_implemented("start_mic", Mode::Async));
  rows.push_back(not_implemented("set_ws_url", Mode::Async));
  // 11, 12
  rows.push_back(sync_command(
      "launch_game",
      [launcher = services.launcher](App& app, Json target) -> CommandResult {
        if (launcher == nullptr) return std::unexpected(std::string("no process launcher"));
        return launch_game(app, target, *launcher);
      },
      json("target")));
  rows.push_back(async_command("stt_get_mode", &settings::stt_get_mode));
  rows.push_back(async_command("stt_set_mode", &settings::stt_set_mode, arg("mode", &settings::read_stt_mode)));
  // 13
  rows.push_back(not_implemented("stop_pre_roll", Mode::Async));
  rows.push_back(not_implemented("dispatch_tool", Mode::Async));
  // 14, 15
  rows.push_back(not_implemented("start_pre_roll", Mode::Async));
  rows.push_back(not_implemented("send_ws_control", Mode::Async));
  // 16
  rows.push_back(not_implemented("clear_ws_session", Mode::Async));
  rows.push_back(not_implemented("commit_local_stt", Mode::Async));
  rows.push_back(sync_command("cancel_local_stt", &cancel_local_stt, state<LocalSttCancelFlag>("cancelState")));
  rows.push_back(async_command("stt_get_language", &settings::stt_get_language));
  rows.push_back(async_command("stt_set_language", &settings::stt_set_language, text("language")));
  rows.push_back(async_command("local_config_get", &settings::local_config_get));
  rows.push_back(not_implemented("focus_hub_window", Mode::Async));
  // 17
  rows.push_back(not_implemented("get_audio_devices", Mode::Sync));
  rows.push_back(not_implemented("whisper_has_model", Mode::Sync));
  rows.push_back(not_implemented("whisper_benchmark", Mode::Async));
  rows.push_back(not_implemented("whisper_self_test", Mode::Async));
  // 18
  rows.push_back(not_implemented("list_audio_devices", Mode::Sync));
  rows.push_back(not_implemented("whisper_load_model", Mode::Async));
  rows.push_back(not_implemented("whisper_transcribe", Mode::Async));
  rows.push_back(not_implemented("whisper_model_info", Mode::Sync));
  // 19
  rows.push_back(not_implemented("stop_local_mic_test", Mode::Async));
  rows.push_back(async_command("session_history_get", &settings::session_history_get, text("sessionId")));
  rows.push_back(not_implemented("overlay_assets_list", Mode::Sync));
  rows.push_back(not_implemented("select_visual_image", Mode::Async));
  rows.push_back(not_implemented("ignore_game_process", Mode::Sync));
  rows.push_back(not_implemented("hotkey_get_bindings", Mode::Sync));
  // 20
  rows.push_back(not_implemented("start_local_mic_test", Mode::Async));
  rows.push_back(not_implemented("transcribe_debug_wav", Mode::Async));
  rows.push_back(not_implemented("detect_os_locale_cmd", Mode::Sync));
  rows.push_back(async_command("session_history_save", &settings::session_history_save, text("sessionId"),
                               text("turnsJson")));
  rows.push_back(not_implemented("bind_game_executable", Mode::Sync));
  rows.push_back(not_implemented("browser_pane_history", Mode::Sync));
  rows.push_back(not_implemented("hotkey_set_capturing", Mode::Sync));
  // 21
  rows.push_back(not_implemented("transcribe_local_only", Mode::Async));
  rows.push_back(not_implemented("detect_games_snapshot", Mode::Sync));
  rows.push_back(not_implemented("browser_pane_navigate", Mode::Sync));
  rows.push_back(not_implemented("hotkey_apply_bindings", Mode::Sync));
  rows.push_back(not_implemented("hotkey_reset_bindings", Mode::Sync));
  // 22
  rows.push_back(sync_command("reset_local_stt_cancel", &reset_local_stt_cancel,
                              state<LocalSttCancelFlag>("cancelState")));
  rows.push_back(not_implemented("whisper_download_model", Mode::Async));
  rows.push_back(not_implemented("select_game_executable", Mode::Async));
  rows.push_back(not_implemented("enumerate_monitors_cmd", Mode::Async));
  rows.push_back(not_implemented("move_overlay_to_corner", Mode::Async));
  // 23
  rows.push_back(not_implemented("whisper_recommend_model", Mode::Async));
  rows.push_back(not_implemented("capture_screen_snapshot", Mode::Async));
  // 24
  rows.push_back(not_implemented("whisper_get_model_config", Mode::Async));
  rows.push_back(not_implemented("remove_visual_image_copy", Mode::Sync));
  rows.push_back(not_implemented("open_game_install_folder", Mode::Sync));
  rows.push_back(not_implemented("browser_pane_current_url", Mode::Sync));
  // 25, 26
  rows.push_back(sync_command("list_game_detection_store", &list_game_detection_store));
  rows.push_back(not_implemented("snapshot_pre_roll_on_press", Mode::Async));
  rows.push_back(not_implemented("whisper_set_model_override", Mode::Async));
  // 27
  rows.push_back(not_implemented("enter_authenticated_ws_mode", Mode::Async));
  rows.push_back(async_command("local_config_set_budget_cap", &settings::local_config_set_budget_cap, text("key"),
                               number("value")));
  // 28
  rows.push_back(not_implemented("whisper_clear_model_override", Mode::Async));
  rows.push_back(not_implemented("set_overlay_interactive_rect", Mode::Sync));
  // 30, 32, 33, 36
  rows.push_back(sync_command("remove_game_executable_binding", &remove_game_executable_binding, text("gameId")));
  rows.push_back(async_command("local_config_set_auto_escalation", &settings::local_config_set_auto_escalation,
                               boolean("enabled")));
  rows.push_back(not_implemented("clamp_overlay_position_to_screens", Mode::Async));
  rows.push_back(async_command("local_config_set_budget_caps_enabled",
                               &settings::local_config_set_budget_caps_enabled, boolean("enabled")));
  return rows;
}

}  // namespace kavo::app
