#include "features/hotkeys/commands.hpp"

#include "util/json.hpp"

namespace kavo::hotkeys {

using namespace platform::shell;

CommandResult hotkey_get_bindings(App&, std::shared_ptr<HotkeyRuntime> runtime) {
  return to_json(runtime->bindings());
}

CommandResult hotkey_apply_bindings(App&, std::shared_ptr<HotkeyRuntime> runtime, HotkeyBindings bindings) {
  if (auto applied = apply_hotkey_bindings(*runtime, bindings); !applied)
    return std::unexpected(applied.error().text());
  return Json(nullptr);
}

CommandResult hotkey_reset_bindings(App& app, std::shared_ptr<HotkeyRuntime> runtime) {
  return hotkey_apply_bindings(app, std::move(runtime), HotkeyBindings{});
}

CommandResult hotkey_get_status(App&, std::shared_ptr<HotkeyRuntime> runtime) { return to_json(runtime->reach()); }

CommandResult hotkey_set_capturing(App&, std::shared_ptr<HotkeyRuntime> runtime, bool capturing) {
  set_hotkey_capturing(*runtime, capturing);
  return Json(nullptr);
}

std::vector<CommandRow> hotkeys_commands() {
  const auto managed = state<HotkeyRuntime>("runtime");
  std::vector<CommandRow> rows;
  rows.push_back(sync_command("hotkey_get_bindings", &hotkey_get_bindings, managed));
  rows.push_back(
      sync_command("hotkey_apply_bindings", &hotkey_apply_bindings, managed, arg("bindings", &read_hotkey_bindings)));
  rows.push_back(sync_command("hotkey_reset_bindings", &hotkey_reset_bindings, managed));
  rows.push_back(sync_command("hotkey_get_status", &hotkey_get_status, managed));
  rows.push_back(sync_command("hotkey_set_capturing", &hotkey_set_capturing, managed, boolean("capturing")));
  return rows;
}

}  // namespace kavo::hotkeys
