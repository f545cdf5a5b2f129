#include "platform/gtk/page_bridge.hpp"

#include <atomic>

#include "platform/shell/grants.hpp"
#include "platform/shell/bridge_protocol.hpp"
#include "platform/gtk/component_ops.hpp"
#include "util/cat.hpp"
#include "util/diag.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::platform::gtk {

using namespace shell;  // the bridge rules

using util::cat;

namespace {

struct PageReply {
  GtkApp* app;
  std::weak_ptr<GtkShellWindow> window;
  std::string id;
  std::string name;
  std::atomic<bool> answered{false};

  void answer(CommandResult result) {
    if (answered.exchange(true)) return;
    auto deliver = [window = window, id = id, result = std::move(result)] {
      auto w = window.lock();
      if (!w || !w->web_view()) return;
      w->queue_page_message(result ? resolve_message(id, *result) : reject_message(id, result.error()));
    };
    if (app->ui().is_current())
      deliver();
    else
      app->ui().post_answer(std::move(deliver));
  }

  ~PageReply() {
    if (!answered.load()) answer(std::unexpected(cat("command ", name, " ended without an answer")));
  }
};

std::string not_found(std::string_view name) { return cat("Command ", name, " not found"); }

}  // namespace

Reply make_page_reply(GtkApp& app, const std::shared_ptr<GtkShellWindow>& window, std::string id, std::string name) {
  auto state = std::make_shared<PageReply>(&app, window, std::move(id), std::move(name));
  return [state](CommandResult result) { state->answer(std::move(result)); };
}

void handle_page_message(GtkApp& app, const std::shared_ptr<GtkShellWindow>& window, std::string_view text) {
  if (window->kind() != PageKind::App || !window->web_view()) return;
  auto message = parse_bridge_message(text, window->token());
  if (!message) {
    const auto& refusal = message.error();
    if (!refusal.id) {
      util::diag(cat("[shell] refused a message in window ", window->label(), ": ", util::diag_value(refusal.reason)));
      return;
    }
    make_page_reply(app, window, *refusal.id, "")(std::unexpected(refusal.reason));
    return;
  }
  const char* uri = webkit_web_view_get_uri(window->web_view());
  const bool app_origin = uri && is_app_origin(uri);
  Reply reply = make_page_reply(app, window, message->id, message->cmd);
  const auto& cmd = message->cmd;

  if (cmd.starts_with("plugin:")) {
    const auto operation = shell::component_operation_name(cmd);
    if (!operation || !shell::grant_allows(app.context().grants, window->label(), app_origin, *operation)) {
      reply(std::unexpected(shell::acl_refusal(cmd)));
      return;
    }
    if (run_component_operation(app, *window, *operation, message->args, reply)) return;
    // Components whose operations are rows of the command table (the updater).
    CommandCall call{cmd, std::move(message->args), window->label(), reply};
    if (!(app.hooks().dispatch && app.hooks().dispatch(app, call))) reply(std::unexpected(not_found(cmd)));
    return;
  }

  if (!shell::app_command_allowed(app.context().grants, window->label(), app_origin)) {
    reply(std::unexpected(shell::acl_refusal(cmd)));
    return;
  }
  CommandCall call{cmd, std::move(message->args), window->label(), reply};
  const bool handled = app.hooks().dispatch && app.hooks().dispatch(app, call);
  if (!handled) reply(std::unexpected(not_found(cmd)));
}

}  // namespace kavo::platform::gtk
