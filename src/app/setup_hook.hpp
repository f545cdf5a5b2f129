// The setup hook: runs once on the UI thread after the windows exist and before any
// command; styles the windows, connects deep links, registers the managed state in
// its fixed order, starts the start-up tasks and the hotkeys, and removes leftovers
// of interrupted model downloads. It always reports success.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "features/hotkeys/hotkeys.hpp"
#include "platform/audio/audio_host.hpp"
#include "platform/input/global_shortcuts.hpp"
#include "platform/input/input_hook.hpp"
#include "platform/input/key_injector.hpp"
#include "platform/mixer/mixer.hpp"
#include "platform/shell/shell.hpp"
#include "runtime/runtime.hpp"

namespace kavo::app {

using platform::shell::App;
using platform::shell::Status;

using hotkeys::HotkeyHandlerMap;
using hotkeys::HotkeyRuntime;

using HotkeyStarter =
    std::function<std::expected<std::shared_ptr<HotkeyRuntime>, std::string>(App&, std::shared_ptr<HotkeyHandlerMap>)>;

// What the hook starts, injectable so tests can drive each outcome.
struct SetupDeps {
  runtime::Executor executor;            // start-up tasks run here
  runtime::Executor blocking;            // the blocking pool, for run_blocking
  platform::shell::Icon icon;            // the 32 x 32 icon of `main` and `popup`
  HotkeyStarter start_hotkeys;           // with the default bindings
  std::function<void(App&)> start_overlay_poller;
  std::function<void(App&)> install_overlay_drag_end;
  std::shared_ptr<platform::audio::AudioHost> audio;  // the sound server; nullptr: no devices
  // What the action provider acts through; nullptr: its actions of that kind fail.
  std::shared_ptr<platform::mixer::Mixer> mixer;
  std::shared_ptr<platform::input::KeyInjector> keys;
};

// The desktop's side of the hotkeys besides the hook.
struct DesktopShortcuts {
  std::shared_ptr<platform::input::GlobalShortcuts> shortcuts;  // null: none
  bool wayland_session = false;
};

// The real starters on `executor`; blocking work goes to `blocking`. The hotkeys listen
// to `input_hook` and `desktop`'s shortcuts; without a hook their start fails ("no input hook").
SetupDeps default_setup_deps(runtime::Executor executor, runtime::Executor blocking,
                             std::shared_ptr<platform::input::InputHook> input_hook = nullptr,
                             DesktopShortcuts desktop = {});

// The hook. Never fails.
Status run_setup(App& app, const SetupDeps& deps);

// The text after the last dot of a file name; nullopt without a dot, or when the
// only dot opens the name (".partial" has none), or for "..".
std::optional<std::string_view> file_extension(std::string_view name);

// Unlinks every entry of `models_dir` whose extension is exactly "partial".
// Folders are never removed; every error is ignored silently.
void remove_partial_downloads(const std::filesystem::path& models_dir);

}  // namespace kavo::app
