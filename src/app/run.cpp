#include "app/run.hpp"

#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "app/command_table.hpp"
#include "app/deep_links.hpp"
#include "app/dispatcher.hpp"
#include "app/setup_hook.hpp"
#include "app/startup.hpp"
#include "features/app_config/app_config.hpp"
#include "kavo_build_settings.hpp"
#include "app/embedded_assets.hpp"
#include "platform/gtk/desktop_opener.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/portal/portal_shortcuts.hpp"
#include "platform/posix/paths.hpp"
#include "platform/posix/posix_launcher.hpp"
#include "platform/posix/proc_lister.hpp"
#include "platform/posix/single_instance.hpp"
#include "platform/posix/system_info.hpp"
#include "platform/pulse/pulse_host.hpp"
#include "platform/pulse/pulse_mixer.hpp"
#include "platform/x11/x11_display.hpp"
#include "platform/x11/x11_input_hook.hpp"
#include "platform/x11/x11_key_injector.hpp"
#include "runtime/runtime.hpp"
#include "util/diag.hpp"

namespace kavo::app {

namespace {

std::string working_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

}  // namespace

// Everything created here lives until the process ends: end_process() leaves without
// running destructors, so no runtime or hook thread is torn down while it still works.
int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // An inspector server variable in a user's environment opens no door to the pages.
  keep_inspector_servers_only_with(platform::gtk::kAutomationArg, std::span(args).subspan(args.empty() ? 0 : 1));
  if (auto st = set_env_default(kBrowserArgsVar, app_config::kBrowserArgs); !st) fatal(st.error());

  // A second start hands its arguments to the running instance and ends before any window.
  auto instance = platform::posix::SingleInstance::claim(platform::posix::instance_socket_dir(app_config::kIdentifier),
                                                         {args, working_folder()});
  if (!instance) fatal("error while running the application: " + instance.error());
  if (!*instance) end_process(0);

  const app_config::AppFolders folders{platform::posix::executable_dir(),
                                       platform::posix::xdg_app_data_dir(app_config::kIdentifier)};
  // Before the web context opens it; the app still starts when it cannot be made private.
  if (auto st = make_private_data_dir(folders.app_data); !st) util::diag("[startup] " + st.error());

  std::expected<platform::shell::AppContext, std::string> context = std::unexpected(std::string("not created"));
  auto created =
      run_on_context_thread([&] { context = app_config::generated_app_context(embedded_assets(), folders); });
  if (!created) fatal(created.error());
  if (!context) {
    util::diag("the generated context failed during creation: " + context.error());
    end_process(101);
  }

  runtime::Runtime runtime;
  platform::posix::PosixLauncher launcher;
  // The session's sound server (PULSE_SERVER or the user's socket), asked afresh at each use.
  auto audio_host = std::make_shared<platform::pulse::PulseHost>();
  const platform::posix::ProcLister process_lister;  // the games' view of /proc
  // Monitors, windows and screenshots over an X connection of their own.
  auto screen = std::make_shared<platform::x11::X11Display>();
  const platform::posix::PosixSystemInfo system_info;  // /proc/meminfo and the locale variables
  CommandServices services{&launcher, runtime.blocking_executor(), audio_host, &process_lister, screen};
  services.system_info = &system_info;
  const Dispatcher dispatcher(runtime, command_table(services));
  // The hotkeys' own connection to the X server of $DISPLAY.
  auto input_hook = std::make_shared<platform::x11::X11InputHook>();
  // In a Wayland session the hook hears no key while a native Wayland window is in front:
  // the desktop portal's global shortcuts, where it has them, cover those.
  DesktopShortcuts desktop;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  desktop.wayland_session = wayland && *wayland;
  if (desktop.wayland_session) desktop.shortcuts = std::make_shared<platform::portal::PortalShortcuts>();
  SetupDeps setup_deps =
      default_setup_deps(runtime.executor(), runtime.blocking_executor(), input_hook, std::move(desktop));
  setup_deps.audio = audio_host;
  // Mute of the default devices over a short connection per call; media keys over an
  // X connection of their own.
  setup_deps.mixer = std::make_shared<platform::pulse::PulseMixer>();
  setup_deps.keys = std::make_shared<platform::x11::X11KeyInjector>();

  platform::shell::Hooks hooks;
  hooks.on_window_event = [executor = runtime.executor()](App& app, const platform::shell::WindowEvent& event) {
    handle_window_event(app, event);
    stop_capture_when_hub_page_goes(app, event, executor);
  };
  hooks.setup = [&setup_deps](App& app) { return run_setup(app, setup_deps); };
  hooks.dispatch = [&dispatcher](App& app, platform::shell::CommandCall& call) {
    return dispatcher.dispatch(app, call);
  };

  platform::gtk::ShellOptions options;
  options.argv = args;
  options.vault_key = &vault_key_from_password;
  // Links go to the desktop's application for their scheme, its output kept from ours.
  options.open_link = &platform::gtk::open_with_desktop;
  // The test build answers file dialogs from a file instead (see ShellOptions).
  options.test_file_picks = build_settings::kAuthProvider == "test";
  options.on_started = [single = instance->get()](App& app) {
    single->set_handler([&app](platform::posix::InstanceMessage message) {
      app.run_on_main([&app, message = std::move(message)] { handle_second_instance(app, message.argv, message.cwd); });
    });
  };

  end_process(platform::gtk::run_shell(*context, std::move(hooks), std::move(options)));
}

}  // namespace kavo::app
