#include "platform/portal/portal_shortcuts.hpp"

#include <gio/gio.h>

#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "util/diag.hpp"

namespace kavo::platform::portal {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsIface = "org.freedesktop.portal.GlobalShortcuts";
constexpr int kCallTimeoutMs = 10000;  // the portal may be started for the call

// Queued on `context` even when no thread runs it yet (g_main_context_invoke would run
// `fn` on the caller's thread then).
void queue_on(GMainContext* context, GSourceFunc fn, gpointer data) {
  GSource* source = g_idle_source_new();
  g_source_set_callback(source, fn, data, nullptr);
  g_source_attach(source, context);
  g_source_unref(source);
}

std::string error_text(GError* error) {
  std::string out = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return out;
}

}  // namespace

struct PortalShortcuts::Impl {
  std::string address;
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;
  input::ShortcutEvents events;

  std::mutex mutex;
  std::optional<std::vector<input::GlobalShortcut>> wanted;  // the latest list asked for
  std::uint64_t wanted_generation = 0;
  bool started = false;

  // Thread only from here on.
  GDBusConnection* bus = nullptr;
  bool ready = false;     // the portal is there and its signals are followed
  bool binding = false;   // a session is being made and bound
  std::uint64_t bound_generation = 0;
  std::string session;    // the session that holds the bound shortcuts
  std::vector<input::GlobalShortcut> asked;  // what the session in the making binds
  guint response_watch = 0;
  unsigned tokens = 0;

  ~Impl() {
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void run() {
    g_main_context_push_thread_default(context);
    auto ready_or = connect();
    if (events.on_ready) events.on_ready(ready_or);
    if (ready_or) {
      ready = true;
      bind_wanted();
      g_main_loop_run(loop);
    }
    if (bus) {
      if (response_watch) g_dbus_connection_signal_unsubscribe(bus, response_watch);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
      bus = nullptr;
    }
    ready = false;
    g_main_context_pop_thread_default(context);  // sources still queued go with the context
  }

  std::expected<void, std::string> connect() {
    GError* error = nullptr;
    std::string where = address;
    if (where.empty()) {
      gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (!found) return std::unexpected("no session bus: " + error_text(error));
      where = found;
      g_free(found);
    }
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    bus = g_dbus_connection_new_for_address_sync(where.c_str(), flags, nullptr, nullptr, &error);
    if (!bus) return std::unexpected("no session bus: " + error_text(error));
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    GVariant* version = g_dbus_connection_call_sync(
        bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kShortcutsIface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, &error);
    if (!version) return std::unexpected("the desktop has no GlobalShortcuts portal: " + error_text(error));
    g_variant_unref(version);
    for (const char* member : {"Activated", "Deactivated"})
      g_dbus_connection_signal_subscribe(bus, kPortal, kShortcutsIface, member, kPortalPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_activation, this, nullptr);
    return {};
  }

  static void on_activation(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                            GVariant* params, gpointer self) {
    auto& h = *static_cast<Impl*>(self);
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get(params, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    if (h.session.empty() || h.session != session || !h.events.on_shortcut) return;
    h.events.on_shortcut(id, std::string_view(member) == "Activated");
  }

  // The path the portal answers a request with `token` on.
  std::string request_path(const std::string& token) const {
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (auto& c : sender)
      if (c == '.') c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
  }

  std::string next_token(const char* kind) { return std::string("kavo_") + kind + std::to_string(++tokens); }

  // Bound afresh when a list was asked for that is not bound yet and nothing is in flight.
  void bind_wanted() {
    if (!ready || binding) return;
    {
      std::lock_guard lock(mutex);
      if (!wanted || wanted_generation == bound_generation) return;
      asked = *wanted;
      bound_generation = wanted_generation;
    }
    binding = true;
    if (!session.empty()) {
      g_dbus_connection_call(bus, kPortal, session.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
                             nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
      session.clear();
    }
    const std::string token = next_token("session");
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
    request(token, "CreateSession", g_variant_new("(a{sv})", &options), &Impl::on_session);
  }

  // Calls `method` of the portal and hands its Response to `then`; the answer is watched
  // for before the call, so it cannot come first.
  void request(const std::string& token, const char* method, GVariant* params,
               void (*then)(Impl&, guint32, GVariant*)) {
    const std::string path = request_path(token);
    pending_then = then;
    response_watch = g_dbus_connection_signal_subscribe(bus, kPortal, "org.freedesktop.portal.Request", "Response",
                                                        path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                        &Impl::on_response, this, nullptr);
    g_dbus_connection_call(bus, kPortal, kPortalPath, kShortcutsIface, method, params, G_VARIANT_TYPE("(o)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &Impl::on_call_done, this);
  }
  void (*pending_then)(Impl&, guint32, GVariant*) = nullptr;

  static void on_call_done(GObject* source, GAsyncResult* result, gpointer self) {
    auto& h = *static_cast<Impl*>(self);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
      g_variant_unref(reply);
      return;
    }
    util::diag("[hotkey] global shortcuts: the portal refused the call: " + error_text(error));
    h.end_request();
    h.finish_binding();
  }

  static void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                          gpointer self) {
    auto& h = *static_cast<Impl*>(self);
    auto then = h.pending_then;
    h.end_request();
    if (!then || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return h.finish_binding();
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(params, "(u@a{sv})", &code, &results);
    then(h, code, results);
    g_variant_unref(results);
  }

  void end_request() {
    if (response_watch) g_dbus_connection_signal_unsubscribe(bus, response_watch);
    response_watch = 0;
    pending_then = nullptr;
  }

  static void on_session(Impl& h, guint32 code, GVariant* results) {
    const gchar* handle = nullptr;
    if (code != 0 || (!g_variant_lookup(results, "session_handle", "&s", &handle) &&
                      !g_variant_lookup(results, "session_handle", "&o", &handle))) {
      util::diag("[hotkey] global shortcuts: no portal session (response " + std::to_string(code) + ")");
      return h.finish_binding();
    }
    h.session = handle;
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& s : h.asked) {
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&props, "{sv}", "description", g_variant_new_string(s.description.c_str()));
      if (!s.trigger.empty())
        g_variant_builder_add(&props, "{sv}", "preferred_trigger", g_variant_new_string(s.trigger.c_str()));
      g_variant_builder_add(&shortcuts, "(s@a{sv})", s.id.c_str(), g_variant_builder_end(&props));
    }
    const std::string token = h.next_token("bind");
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    h.request(token, "BindShortcuts",
              g_variant_new("(oa(sa{sv})sa{sv})", h.session.c_str(), &shortcuts, "", &options), &Impl::on_bound);
  }

  static void on_bound(Impl& h, guint32 code, GVariant* results) {
    if (code != 0) {
      util::diag("[hotkey] global shortcuts: not bound (response " + std::to_string(code) + ")");
      return h.finish_binding();
    }
    std::string bound;
    GVariant* list = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (list) {
      GVariantIter it;
      g_variant_iter_init(&it, list);
      const gchar* id = nullptr;
      GVariant* props = nullptr;
      while (g_variant_iter_next(&it, "(&s@a{sv})", &id, &props)) {
        const gchar* trigger = nullptr;
        bound += std::string(bound.empty() ? "" : " ") + id + "=" +
                 (g_variant_lookup(props, "trigger_description", "&s", &trigger) ? trigger : "?");
        g_variant_unref(props);
      }
      g_variant_unref(list);
    }
    util::diag("[hotkey] global shortcuts bound: " + (bound.empty() ? std::string("none") : bound));
    h.finish_binding();
  }

  void finish_binding() {
    binding = false;
    bind_wanted();  // asked again while this one was in flight
  }
};

PortalShortcuts::PortalShortcuts(std::string bus_address) : impl_(std::make_shared<Impl>()) {
  impl_->address = std::move(bus_address);
}

PortalShortcuts::~PortalShortcuts() {
  if (!impl_->thread.joinable()) return;
  queue_on(
      impl_->context,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop);
  impl_->thread.join();
}

void PortalShortcuts::start(input::ShortcutEvents events) {
  Impl& h = *impl_;
  {
    std::lock_guard lock(h.mutex);
    if (std::exchange(h.started, true)) {
      if (events.on_ready) events.on_ready(std::unexpected(std::string("global shortcuts already started")));
      return;
    }
  }
  h.events = std::move(events);
  try {
    h.thread = std::thread([&h] { h.run(); });
  } catch (const std::system_error&) {
    if (h.events.on_ready) h.events.on_ready(std::unexpected(std::string("failed to spawn thread")));
  }
}

void PortalShortcuts::bind(std::vector<input::GlobalShortcut> shortcuts) {
  Impl& h = *impl_;
  {
    std::lock_guard lock(h.mutex);
    h.wanted = std::move(shortcuts);
    ++h.wanted_generation;
  }
  queue_on(
      h.context,
      [](gpointer self) {
        static_cast<Impl*>(self)->bind_wanted();
        return G_SOURCE_REMOVE;
      },
      &h);
}

}  // namespace kavo::platform::portal
