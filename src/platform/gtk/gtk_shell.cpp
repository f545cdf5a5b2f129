#include "platform/gtk/gtk_shell.hpp"

#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <random>
#include <tuple>
#include <utility>

#include "platform/shell/asset_lookup.hpp"
#include "platform/shell/file_scope.hpp"
#include "platform/shell/bridge_protocol.hpp"
#include "platform/gtk/bridge_script.hpp"
#include "platform/gtk/gl_renderer.hpp"
#include "platform/gtk/gtk_app.hpp"
#include "platform/gtk/page_bridge.hpp"
#include "platform/gtk/reload_budget.hpp"
#include "platform/gtk/top_window.hpp"
#include "util/cat.hpp"
#include "util/diag.hpp"
#include "util/os_error.hpp"

namespace kavo::platform::gtk {

using namespace shell;  // the bridge rules

using util::cat;

namespace {

constexpr std::string_view kAutoplayArg = "--autoplay-policy=no-user-gesture-required";
// How often a web process measures its own memory (WebKit's default is 30 s).
constexpr double kWebProcessMemoryCheckSeconds = 300;

struct Shell;

// What the signal handlers of one window need. Kept for the life of the process:
// WebKit may still emit a view signal while its toplevel is being torn down.
struct Binding {
  Shell* shell;
  std::shared_ptr<GtkShellWindow> window;
  ReloadBudget reloads{};  // after its web process ended abnormally
  bool had_page = false;   // a document was committed and has not gone since
  std::vector<std::uint16_t> keys_down{};  // hardware keycodes pressed while focused
  // Key events handed on to the web view. WebKit sends one its page did not use through
  // the toplevel again (for GTK's own shortcuts): that second pass is not a new key.
  std::deque<std::tuple<GdkEventType, guint32, std::uint16_t, guint>> keys_to_page{};
};

struct Shell {
  GtkApp& app;
  WebKitWebContext* context = nullptr;
  bool automation = false;
  bool ready = false;  // the setup hook has returned
  std::deque<std::pair<std::shared_ptr<GtkShellWindow>, std::string>> early_messages;
  std::vector<std::unique_ptr<Binding>> bindings;
  WebKitWebView* first_app_view = nullptr;
  std::shared_future<bool> software_gl;  // probed while the shell starts

  // Accelerated compositing only where GL runs on a GPU: software GL crashes web processes.
  bool composite_without_gl() {
    if (!software_gl.valid()) return false;
    const bool software = software_gl.get();
    if (!gl_policy_logged && software) util::diag("[shell] GL is drawn in software: pages composite without it");
    gl_policy_logged = true;
    return software;
  }
  bool gl_policy_logged = false;

  // A closed window's binding has no view: a request without one matches no window.
  std::shared_ptr<GtkShellWindow> window_of(WebKitWebView* view) {
    if (!view) return nullptr;
    for (auto& b : bindings)
      if (b->window->web_view() == view) return b->window;
    return nullptr;
  }
};

std::string random_token() {
  std::random_device device;
  std::string out;
  char chunk[9];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(chunk, sizeof chunk, "%08x", static_cast<unsigned>(device()));
    out += chunk;
  }
  return out;
}

// --- custom schemes -------------------------------------------------------

void finish_with(WebKitURISchemeRequest* request, int status, std::string_view content_type, GInputStream* stream,
                 gint64 length) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  const std::string mime(content_type.substr(0, content_type.find(';')));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", std::string(content_type).c_str());
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", std::string(kAppOrigin).c_str());
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_bytes(WebKitURISchemeRequest* request, int status, std::string_view content_type,
                  std::vector<std::uint8_t> bytes) {
  auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  finish_with(request, status, content_type, stream, static_cast<gint64>(g_bytes_get_size(data)));
  g_object_unref(stream);
  g_bytes_unref(data);
}

void finish_status(WebKitURISchemeRequest* request, int status, std::string_view text) {
  finish_bytes(request, status, "text/plain; charset=utf-8", std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Only the app's own page windows may use the app's schemes.
std::shared_ptr<GtkShellWindow> requesting_app_page(Shell& shell, WebKitURISchemeRequest* request) {
  auto window = shell.window_of(webkit_uri_scheme_request_get_web_view(request));
  return window && window->kind() == PageKind::App ? window : nullptr;
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!requesting_app_page(shell, request)) return finish_status(request, 403, "forbidden");
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_origin(uri)) return finish_status(request, 404, "not found");
  auto asset = shell::lookup_asset(shell.app.context().assets, uri.substr(kAppOrigin.size()));
  if (!asset) return finish_status(request, 404, "not found");
  finish_bytes(request, 200, asset->mime, std::move(asset->bytes));
}

void on_file_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (!requesting_app_page(shell, request)) return finish_status(request, 403, "forbidden");
  const auto requested = file_url_path(webkit_uri_scheme_request_get_uri(request));
  if (!requested) return finish_status(request, 404, "not found");
  auto file = shell::resolve_scoped_file(shell.app.context().file_scopes, *requested);
  if (!file) return finish_status(request, 403, "forbidden");
  GFile* gfile = g_file_new_for_path(file->c_str());
  GFileInputStream* stream = g_file_read(gfile, nullptr, nullptr);
  g_object_unref(gfile);
  if (!stream) return finish_status(request, 404, "not found");
  std::error_code ec;
  const auto size = std::filesystem::file_size(*file, ec);
  gchar* type = g_content_type_guess(file->c_str(), nullptr, 0, nullptr);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  finish_with(request, 200, mime ? mime : "application/octet-stream", G_INPUT_STREAM(stream),
              ec ? -1 : static_cast<gint64>(size));
  g_free(mime);
  g_free(type);
  g_object_unref(stream);
}

// --- page signals ---------------------------------------------------------

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& binding = *static_cast<Binding*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  std::string message(text ? text : "");
  g_free(text);
  if (!binding.shell->ready) {
    binding.shell->early_messages.emplace_back(binding.window, std::move(message));
    return;
  }
  handle_page_message(binding.shell->app, binding.window, message);
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  char* disposition = nullptr;
  if (!headers || !soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
  const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

// WebKit's default saves an attachment into the home folder unasked; no window saves files.
gboolean on_response_policy(Binding& binding, WebKitResponsePolicyDecision* decision) {
  if (!is_attachment(webkit_response_policy_decision_get_response(decision))) return FALSE;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  util::diag(cat("[shell] refused a file download in window ", binding.window->label()));
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& binding = *static_cast<Binding*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    return on_response_policy(binding, WEBKIT_RESPONSE_POLICY_DECISION(decision));
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;

  if (binding.window->kind() == PageKind::Web) {
    if (!new_window && web_page_navigation_allowed(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  switch (app_page_navigation(uri, new_window, webkit_navigation_action_is_user_gesture(action))) {
    case NavigationVerdict::Allow:
      return FALSE;
    case NavigationVerdict::OpenExternally:
      webkit_policy_decision_ignore(decision);
      if (auto opened = binding.shell->app.open_link(uri); !opened)
        util::diag(cat("[shell] cannot open ", util::diag_value(uri), ": ", util::diag_value(opened.error())));
      return TRUE;
    case NavigationVerdict::Drop:
      break;
  }
  webkit_policy_decision_ignore(decision);
  util::diag(cat("[shell] refused navigation of window ", binding.window->label(), " to ", util::diag_value(uri)));
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

WindowEvent page_gone(const GtkShellWindow& w) {
  WindowEvent e;
  e.label = w.label();
  e.kind = WindowEventKind::PageGone;
  return e;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& binding = *static_cast<Binding*>(data);
  auto& window = *binding.window;
  window.page_load_changed(event);
  // A new document starts with no listeners of its own.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  window.subscriptions().clear();
  window.drop_page_messages();
  if (std::exchange(binding.had_page, true) && window.kind() == PageKind::App)
    binding.shell->app.window_event(page_gone(window));
}

// A load that ends before it commits. A web page's load of an address it may not open
// (a redirect to javascript: or data:) gets no error page: the page stays as it was.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError*, gpointer data) {
  auto& window = *static_cast<Binding*>(data)->window;
  window.page_load_failed();
  return window.kind() == PageKind::Web && failing_uri && !web_page_navigation_allowed(failing_uri) ? TRUE : FALSE;
}

void on_uri_changed(WebKitWebView*, GParamSpec*, gpointer data) { static_cast<Binding*>(data)->window->page_uri_changed(); }

// window.close() of a page. A web page (the browser pane) may not close its window:
// the hub owns the pane for the life of the process.
gboolean on_view_close(WebKitWebView*, gpointer data) {
  auto& binding = *static_cast<Binding*>(data);
  if (binding.window->kind() != PageKind::App) return TRUE;
  if (GtkWindow* w = binding.window->gtk_window()) gtk_window_close(w);
  return TRUE;
}

std::string_view termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "terminated";
  }
  return "ended";
}

struct PendingReload {
  Binding* binding;
  WebKitWebView* view;  // a reference of its own
};

gboolean reload_page(gpointer data) {
  auto* pending = static_cast<PendingReload*>(data);
  if (pending->binding->window->web_view() == pending->view && !pending->binding->shell->app.ui().stopped())
    webkit_web_view_reload(pending->view);
  g_object_unref(pending->view);
  delete pending;
  return G_SOURCE_REMOVE;
}

// A crashed web process leaves its pages blank (the hub and the overlay share one):
// each window loads its page again, a few times at most.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& binding = *static_cast<Binding*>(data);
  auto& window = *binding.window;
  window.subscriptions().clear();
  const std::string ended =
      cat("[shell] web process of window ", window.label(), " ended (", termination_text(reason), ")");
  // Ended on purpose (the views go at exit): nothing to mend.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || window.web_view() != view ||
      binding.shell->app.ui().stopped()) {
    util::diag(ended);
    return;
  }
  // Its page is gone now, not only once the reload commits (which may never come).
  binding.had_page = false;
  if (window.kind() == PageKind::App) binding.shell->app.window_event(page_gone(window));
  auto* pending = new PendingReload{&binding, WEBKIT_WEB_VIEW(g_object_ref(view))};
  const auto wait = binding.reloads.delay(ReloadBudget::Clock::now());
  if (wait > ReloadBudget::Clock::duration::zero()) {
    const auto span = std::chrono::duration_cast<std::chrono::seconds>(binding.reloads.span()).count();
    const auto later = std::chrono::duration_cast<std::chrono::milliseconds>(wait);
    util::diag(cat(ended, "; ", binding.reloads.limit(), " reloads within ", span, " s already: reloading in ",
                   later.count() / 1000, " s"));
    g_timeout_add(static_cast<guint>(later.count()), reload_page, pending);
    return;
  }
  util::diag(cat(ended, "; reloading its page"));
  g_idle_add(reload_page, pending);
}

// --- window signals -------------------------------------------------------

WindowEvent event_of(const GtkShellWindow& w, WindowEventKind kind) {
  WindowEvent e;
  e.label = w.label();
  e.kind = kind;
  return e;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& binding = *static_cast<Binding*>(data);
  binding.shell->app.window_event(event_of(*binding.window, WindowEventKind::CloseRequested));
  return FALSE;  // the window closes
}

void on_destroy(GtkWidget*, gpointer data) {
  auto& binding = *static_cast<Binding*>(data);
  auto& app = binding.shell->app;
  app.remove_window(binding.window->label());
  binding.window->detach();
  app.window_event(event_of(*binding.window, WindowEventKind::Destroyed));
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto& binding = *static_cast<Binding*>(data);
  auto& w = *binding.window;
  const int s = gtk_widget_get_scale_factor(widget);
  GdkRectangle frame{event->x, event->y, event->width, event->height};
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_get_frame_extents(gdk, &frame);
  const Position position{frame.x * s, frame.y * s};
  const Size size{static_cast<std::uint32_t>(std::max(0, event->width * s)),
                  static_cast<std::uint32_t>(std::max(0, event->height * s))};
  if (w.last_position != position) {
    w.last_position = position;
    auto e = event_of(w, WindowEventKind::Moved);
    e.position = position;
    binding.shell->app.window_event(e);
  }
  if (w.last_size != size) {
    w.last_size = size;
    auto e = event_of(w, WindowEventKind::Resized);
    e.size = size;
    binding.shell->app.window_event(e);
  }
  return FALSE;
}

// A window that others cover whole draws nothing: its view is unmapped (keeping its place),
// so the page is hidden and stops its frames, until part of the window shows again.
gboolean on_visibility(GtkWidget* toplevel, GdkEventVisibility* event, gpointer) {
  if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(toplevel)))
    gtk_widget_set_child_visible(view, event->state != GDK_VISIBILITY_FULLY_OBSCURED);
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto& binding = *static_cast<Binding*>(data);
  binding.shell->app.window_event(event_of(*binding.window, WindowEventKind::Focused));
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto& binding = *static_cast<Binding*>(data);
  binding.keys_down.clear();  // their releases go to another window
  binding.shell->app.window_event(event_of(*binding.window, WindowEventKind::Unfocused));
  return FALSE;
}

KeyModifiers modifiers_of(guint state) {
  return {(state & GDK_CONTROL_MASK) != 0, (state & GDK_MOD1_MASK) != 0, (state & GDK_SHIFT_MASK) != 0,
          (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0};
}

// Connected to the toplevel, so it runs before GTK hands the key to the focused web view.
// GDK asks X11 for detectable auto-repeat: a repeat is a second press without a release.
gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  constexpr std::size_t kRemembered = 32;
  auto& binding = *static_cast<Binding*>(data);
  const bool pressed = event->type == GDK_KEY_PRESS;
  const std::uint16_t code = event->hardware_keycode;
  const auto signature = std::make_tuple(event->type, event->time, code, event->state);
  auto& sent = binding.keys_to_page;
  if (const auto again = std::find(sent.begin(), sent.end(), signature); again != sent.end()) {
    sent.erase(again);
    return FALSE;
  }
  auto& down = binding.keys_down;
  const auto it = std::find(down.begin(), down.end(), code);
  const bool repeat = pressed && it != down.end();
  if (pressed && it == down.end()) down.push_back(code);
  if (!pressed && it != down.end()) down.erase(it);
  if (const auto filter = binding.shell->app.key_filter()) {
    const KeyEvent key{binding.window->label(), pressed, code, event->keyval, modifiers_of(event->state), repeat};
    if ((*filter)(key)) return TRUE;
  }
  if (binding.window->web_view()) {
    if (sent.size() == kRemembered) sent.pop_front();
    sent.push_back(signature);
  }
  return FALSE;
}

// Connected to the web view, so it runs before WebKit sees the button: the primary button
// going up ends a drag of our own; the middle and extra buttons go through the key filter
// while the window has the focus (is in front).
gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& binding = *static_cast<Binding*>(data);
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return FALSE;
  if (event->button == 1 && event->type == GDK_BUTTON_RELEASE)
    binding.window->primary_released(static_cast<int>(event->x_root), static_cast<int>(event->y_root));
  if (event->button != 2 && event->button != 8 && event->button != 9) return FALSE;
  GtkWindow* gw = binding.window->gtk_window();
  if (!gw || !gtk_window_has_toplevel_focus(gw)) return FALSE;
  const auto filter = binding.shell->app.key_filter();
  if (!filter) return FALSE;
  KeyEvent key{binding.window->label(), event->type == GDK_BUTTON_PRESS, 0, 0, modifiers_of(event->state), false};
  key.button = event->button;
  return (*filter)(key) ? TRUE : FALSE;
}

// A window that must not take the focus when it appears may take it afterwards.
gboolean on_first_map(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_window_set_accept_focus(GTK_WINDOW(widget), TRUE);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_map), nullptr);
  return FALSE;
}

// --- windows --------------------------------------------------------------

bool allows_autoplay(const WindowConfig& config) { return config.browser_args.find(kAutoplayArg) != std::string::npos; }

// A web page window (the browser pane) cannot take the whole screen: it could cover
// everything after one click.
WebKitSettings* view_settings(const WindowConfig& config, PageKind kind) {
  return webkit_settings_new_with_settings("enable-javascript", TRUE, "javascript-can-open-windows-automatically",
                                           FALSE, "media-playback-requires-user-gesture",
                                           allows_autoplay(config) ? FALSE : TRUE, "enable-developer-extras", FALSE,
                                           "enable-fullscreen", kind == PageKind::App ? TRUE : FALSE, nullptr);
}

gboolean refuse_fullscreen(WebKitWebView*, gpointer) { return TRUE; }

// The settings alone leave audio contexts suspended until a click: the view's
// default policies allow autoplay only without sound.
WebKitWebsitePolicies* view_policies(const WindowConfig& config) {
  return webkit_website_policies_new_with_policies(
      "autoplay", allows_autoplay(config) ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
}

// The web view of `binding`'s window, in its toplevel, loading the configured page.
WebKitWebView* make_view(Shell& shell, Binding* binding, const WindowConfig& config) {
  auto& window = *binding->window;
  const PageKind kind = window.kind();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (kind == PageKind::App) {
    const std::string source = bridge_script(window.token());
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const std::string signal = cat("script-message-received::", kMessageHandler);
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), binding);
    webkit_user_content_manager_register_script_message_handler(content, std::string(kMessageHandler).c_str());
  }
  WebKitSettings* settings = view_settings(config, kind);
  if (shell.composite_without_gl())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitWebsitePolicies* policies = view_policies(config);
  // The app's pages share one web process; a web page window gets its own.
  WebKitWebView* related = kind == PageKind::App ? shell.first_app_view : nullptr;
  // A related view takes the web context and automation control of the view it relates to.
  auto* view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                                      settings, "user-content-manager", content, "website-policies",
                                                      policies, nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context, "settings",
                                                      settings, "user-content-manager", content, "website-policies",
                                                      policies, "is-controlled-by-automation", shell.automation,
                                                      nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_unref(content);
  if (kind == PageKind::App && !shell.first_app_view) shell.first_app_view = view;

  if (config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (config.background_color) {
    const auto& c = *config.background_color;
    const GdkRGBA color{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(view, &color);
  }
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), binding);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), binding);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), binding);
  g_signal_connect(view, "create", G_CALLBACK(on_create), binding);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), binding);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), binding);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), binding);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), binding);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), binding);
  if (kind != PageKind::App) g_signal_connect(view, "enter-fullscreen", G_CALLBACK(refuse_fullscreen), nullptr);
  gtk_container_add(GTK_CONTAINER(window.gtk_window()), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, resolve_page_url(config.url).c_str());
  gtk_widget_show(GTK_WIDGET(view));
  return view;
}

void create_window(Shell& shell, const WindowConfig& config) {
  auto& app = shell.app;
  const PageKind kind = is_absolute_url(config.url) ? PageKind::Web : PageKind::App;
  auto window = std::make_shared<GtkShellWindow>(config.label, kind, random_token(), app.ui_ptr());
  auto* binding = shell.bindings.emplace_back(std::make_unique<Binding>(Binding{&shell, window})).get();

  // A frameless window always on top that never takes the focus lies over fullscreen
  // windows too: an override-redirect window we place and keep at the top (top_window.hpp).
  const bool over_all = config.always_on_top && !config.focus && !config.decorations;
  GtkWidget* toplevel = gtk_window_new(over_all ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  GtkWindow* gw = GTK_WINDOW(toplevel);
  gtk_window_set_title(gw, config.title.c_str());
  gtk_window_set_default_size(gw, static_cast<int>(config.width), static_cast<int>(config.height));
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config.min_width.value_or(0));
    hints.min_height = static_cast<int>(config.min_height.value_or(0));
    gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(gw, config.decorations);
  gtk_window_set_resizable(gw, config.resizable);
  gtk_window_set_keep_above(gw, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(gw, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(gw, config.skip_taskbar);
  if (config.parent) {
    if (auto owner = app.shell_window(*config.parent); owner && owner->gtk_window()) {
      gtk_window_set_transient_for(gw, owner->gtk_window());
      gtk_window_set_destroy_with_parent(gw, TRUE);
    }
  }
  if (!config.focus) {
    gtk_window_set_focus_on_map(gw, FALSE);
    gtk_window_set_accept_focus(gw, FALSE);
    g_signal_connect(toplevel, "map-event", G_CALLBACK(on_first_map), nullptr);
  }
  if (config.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(toplevel)))
      gtk_widget_set_visual(toplevel, visual);
    gtk_widget_set_app_paintable(toplevel, TRUE);
  }

  g_signal_connect(toplevel, "delete-event", G_CALLBACK(on_delete), binding);
  g_signal_connect(toplevel, "destroy", G_CALLBACK(on_destroy), binding);
  g_signal_connect(toplevel, "configure-event", G_CALLBACK(on_configure), binding);
  g_signal_connect(toplevel, "focus-in-event", G_CALLBACK(on_focus_in), binding);
  gtk_widget_add_events(toplevel, GDK_VISIBILITY_NOTIFY_MASK);
  g_signal_connect(toplevel, "visibility-notify-event", G_CALLBACK(on_visibility), nullptr);
  g_signal_connect(toplevel, "focus-out-event", G_CALLBACK(on_focus_out), binding);
  g_signal_connect(toplevel, "key-press-event", G_CALLBACK(on_key), binding);
  g_signal_connect(toplevel, "key-release-event", G_CALLBACK(on_key), binding);

  window->on_drag_end = [binding] {
    auto e = event_of(*binding->window, WindowEventKind::MoveEnded);
    if (auto p = binding->window->outer_position()) e.position = *p;
    if (auto sz = binding->window->inner_size()) e.size = *sz;
    binding->shell->app.window_event(e);
  };
  window->attach(gw, nullptr);
  app.add_window(window);
  if (over_all) {
    // First shown where a notification would be: the bottom-right corner of the work area.
    constexpr int kCornerMargin = 24;
    const auto [x, y] = bottom_right_of_work_area(gtk_widget_get_display(toplevel), static_cast<int>(config.width),
                                                  static_cast<int>(config.height), kCornerMargin);
    gtk_window_move(gw, x, y);
    window->keep_on_top(true);
    keep_on_top(gw, window->kept_on_top());
    // Its transparent parts would show a shadow of the whole box.
    if (config.transparent) cast_no_shadow(gw);
  }

  // A hidden web page window (the browser pane) makes its view, and so its web process,
  // when it is first used; under automation at once, so a session can reach every window.
  if (kind == PageKind::App || config.visible || shell.automation)
    window->attach(gw, make_view(shell, binding, config));
  else
    window->set_view_factory([&shell, binding, config] { return make_view(shell, binding, config); });

  if (config.maximized) gtk_window_maximize(gw);
  if (config.visible) {
    gtk_widget_show(toplevel);
    if (config.focus) gtk_window_present(gw);
  }
}

// The loop's first event: the configured windows, then the setup hook, then commands.
gboolean on_first_event(gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  auto& app = shell.app;
  for (const auto& config : app.context().windows)
    if (config.create) create_window(shell, config);
  if (app.hooks().setup) {
    if (auto st = app.hooks().setup(app); !st) {
      util::diag(cat("Failed to setup app: ", st.error()));
      app.exit(101);
      return G_SOURCE_REMOVE;
    }
  }
  shell.ready = true;
  while (!shell.early_messages.empty()) {
    auto [window, text] = std::move(shell.early_messages.front());
    shell.early_messages.pop_front();
    handle_page_message(app, window, text);
  }
  return G_SOURCE_REMOVE;
}

// --- automation (WebKitWebDriver) ----------------------------------------

// The session drives the hub (or, once it is gone, another page window).
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto& app = static_cast<Shell*>(data)->app;
  if (auto main = app.shell_window("main"); main && main->web_view()) return main->web_view();
  for (auto& w : app.shell_windows())
    if (w->kind() == PageKind::App && w->web_view()) return w->web_view();
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const auto& identity = shell.app.context().identity;
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, identity.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), &shell);
}

// Backs the response policy: a download started any other way (a link with a download
// attribute) is cancelled before it has a destination.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  webkit_download_cancel(download);
  const auto window = shell.window_of(webkit_download_get_web_view(download));
  util::diag(cat("[shell] cancelled a file download in window ", window ? window->label() : std::string("(none)")));
}

bool automation_requested(const std::vector<std::string>& argv) {
  return argv.size() > 1 && std::find(argv.begin() + 1, argv.end(), kAutomationArg) != argv.end();
}

WebKitWebContext* make_web_context(Shell& shell) {
  const auto data_dir = std::filesystem::absolute(shell.app.app_data_dir()) / "webview";
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", (data_dir / "data").c_str(), "base-cache-directory",
                                      (data_dir / "cache").c_str(), nullptr);
  // Each web process measures its own memory every so often (a read of its whole
  // /proc/self/smaps, ~15-20 ms here) to release caches once it nears a share of the limit.
  // Ours stay far below the first step (1 GB of 3), so once every five minutes is enough;
  // the system's memory pressure still reaches them at once from the UI process's monitor.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kWebProcessMemoryCheckSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const auto scheme : {kAppScheme, kFileScheme}) {
    const std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), on_app_scheme, &shell, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kFileScheme).c_str(), on_file_scheme, &shell, nullptr);

  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &shell);

  // WebKitWebDriver starts us with the inspector server address in the environment; the
  // variable alone (inherited from a user's environment) must not open the bridge to it.
  if (g_getenv("WEBKIT_INSPECTOR_SERVER") && automation_requested(shell.app.options().argv)) {
    shell.automation = true;
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  return context;
}

// Lets WebKit hand what it still holds (local storage among it) to its other processes.
void tear_down(Shell& shell) {
  for (auto& w : shell.app.shell_windows())
    if (GtkWindow* gw = w->gtk_window()) gtk_widget_destroy(GTK_WIDGET(gw));
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

// The program's path as it was at start: after an update has swapped the install folder,
// /proc/self/exe names the old, removed file, while this path names the new program.
std::string program_path_at_start() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("/proc/self/exe") : path.string();
}

[[noreturn]] void exec_again(const std::string& program, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  if (args.empty()) args.push_back(const_cast<char*>(program.c_str()));
  args.push_back(nullptr);
  fflush(nullptr);
  ::execv(program.c_str(), args.data());
  util::diag(cat("[shell] restart failed: ", util::os_error_text(errno)));
  std::_Exit(1);
}

// Every window goes through X11 wherever an X display is there, also in a Wayland
// session (XWayland): the overlay is an override-redirect window only there, and only
// there can it pass clicks through, sit in a corner and stay unfocused.
void choose_display_backend() {
  const char* x = std::getenv("DISPLAY");
  if (!x || !*x) return;
  gdk_set_allowed_backends("x11");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) util::diag(cat("[shell] Wayland session: windows go through X11 on display ", x));
}

}  // namespace

int run_shell(const AppContext& context, Hooks hooks, ShellOptions options) {
  const std::string program = program_path_at_start();
  std::shared_future<bool> software_gl = std::async(std::launch::async, &gl_is_software).share();
  choose_display_backend();
  if (!gtk_init_check(nullptr, nullptr)) {
    util::diag("[shell] error while running the application: cannot open the display");
    return 101;
  }
  auto ui = std::make_shared<UiThread>();
  // The app and the shell live until the process ends: runtime threads may hold the app.
  auto* app = new GtkApp(context, std::move(hooks), std::move(options), ui);
  auto* shell = new Shell{*app};
  shell->software_gl = std::move(software_gl);
  shell->context = make_web_context(*shell);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  app->set_quit([loop] { g_main_loop_quit(loop); });
  if (app->options().on_started) app->options().on_started(*app);
  g_idle_add_full(G_PRIORITY_HIGH, on_first_event, shell, nullptr);
  g_main_loop_run(loop);

  // Events of the teardown reach no hook.
  app->set_quit({});
  ui->stop();
  tear_down(*shell);
  g_main_loop_unref(loop);
  if (app->restart_requested()) exec_again(program, app->options().argv);
  return app->exit_code().value_or(0);
}

}  // namespace kavo::platform::gtk
