#include "platform/gtk/component_ops.hpp"

#include <webkit2/webkit2.h>

#include "platform/shell/bridge_protocol.hpp"
#include "platform/shell/grants.hpp"
#include "platform/shell/save_document.hpp"
#include "util/cat.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::platform::gtk {

using namespace shell;  // the bridge rules

using util::cat;

namespace {

using Answer = std::expected<Json, std::string>;

std::expected<std::string, std::string> string_arg(const Json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end()) return std::unexpected(cat("missing required key ", key));
  auto v = util::read_string(*it);
  if (!v) return std::unexpected(cat("invalid args `", key, "`: ", v.error()));
  return v;
}

std::optional<std::string> optional_string(const Json& args, const char* key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Json position_json(Position p) { return Json{{"x", p.x}, {"y", p.y}}; }
Json size_json(Size s) { return Json{{"width", s.width}, {"height", s.height}}; }

Json monitor_json(const std::optional<Monitor>& m) {
  if (!m) return nullptr;
  return Json{{"name", m->name},
              {"position", position_json(m->position)},
              {"size", size_json(m->size)},
              {"scaleFactor", m->scale_factor}};
}

template <class T, class F>
Answer map(std::expected<T, std::string> r, F f) {
  if (!r) return std::unexpected(r.error());
  return f(*r);
}

Answer done(const Status& s) {
  if (!s) return std::unexpected(s.error());
  return Json(nullptr);
}

std::expected<Json, std::string> value_arg(const Json& args) {
  const auto it = args.find("value");
  if (it == args.end()) return std::unexpected(std::string("missing required key value"));
  return *it;
}

std::optional<Answer> window_operation(GtkApp& app, GtkShellWindow& caller, std::string_view op, const Json& args) {
  if (op == "get_all_windows") {
    Json labels = Json::array();
    for (auto& l : app.window_labels()) labels.push_back(l);
    return labels;
  }
  if (op == "cursor_position") return map(app.cursor_position(), position_json);

  std::string label = caller.label();
  if (const auto it = args.find("label"); it != args.end() && !it->is_null()) {
    auto l = util::read_string(*it);
    if (!l) return Answer(std::unexpected(cat("invalid args `label`: ", l.error())));
    label = *l;
  }
  if (!window_target_allowed(app.context().grants, caller.label(), label))
    return Answer(std::unexpected(window_target_refusal(caller.label(), label)));
  auto target = app.shell_window(label);
  if (!target) return Answer(std::unexpected(cat("window not found: ", label)));
  auto& w = *target;

  if (op == "show") return done(w.show());
  if (op == "hide") return done(w.hide());
  if (op == "close") return done(w.close());
  if (op == "set_focus") return done(w.set_focus());
  if (op == "unminimize") return done(w.unminimize());
  if (op == "toggle_maximize") return done(w.toggle_maximize());
  if (op == "start_dragging") return done(w.start_dragging());
  if (op == "is_visible") return map(w.is_visible(), [](bool b) { return Json(b); });
  if (op == "is_minimized") return map(w.is_minimized(), [](bool b) { return Json(b); });
  if (op == "is_maximized") return map(w.is_maximized(), [](bool b) { return Json(b); });
  if (op == "is_focused") return map(w.is_focused(), [](bool b) { return Json(b); });
  if (op == "is_decorated") return map(w.is_decorated(), [](bool b) { return Json(b); });
  if (op == "is_resizable") return map(w.is_resizable(), [](bool b) { return Json(b); });
  if (op == "is_always_on_top") return map(w.is_always_on_top(), [](bool b) { return Json(b); });
  if (op == "title") return map(w.title(), [](const std::string& t) { return Json(t); });
  if (op == "outer_position") return map(w.outer_position(), position_json);
  if (op == "inner_position") return map(w.inner_position(), position_json);
  if (op == "outer_size") return map(w.outer_size(), size_json);
  if (op == "inner_size") return map(w.inner_size(), size_json);
  if (op == "scale_factor") return map(w.scale_factor(), [](double d) { return Json(d); });
  if (op == "current_monitor") return map(w.current_monitor(), monitor_json);
  if (op == "primary_monitor") return map(w.primary_monitor(), monitor_json);
  if (op == "available_monitors") {
    return map(w.available_monitors(), [](const std::vector<Monitor>& list) {
      Json out = Json::array();
      for (auto& m : list) out.push_back(monitor_json(m));
      return out;
    });
  }
  if (op == "set_position") {
    auto v = value_arg(args);
    if (!v) return Answer(std::unexpected(v.error()));
    if (!v->is_object()) return Answer(std::unexpected(std::string("invalid args `value`: expected {x, y}")));
    auto x = util::read_i32(v->value("x", Json()));
    auto y = util::read_i32(v->value("y", Json()));
    if (!x || !y) return Answer(std::unexpected(cat("invalid args `value`: ", !x ? x.error() : y.error())));
    return done(w.set_position({*x, *y}));
  }
  if (op == "set_size") {
    auto v = value_arg(args);
    if (!v) return Answer(std::unexpected(v.error()));
    if (!v->is_object()) return Answer(std::unexpected(std::string("invalid args `value`: expected {width, height}")));
    auto width = util::read_u32(v->value("width", Json()));
    auto height = util::read_u32(v->value("height", Json()));
    if (!width || !height)
      return Answer(std::unexpected(cat("invalid args `value`: ", !width ? width.error() : height.error())));
    return done(w.set_size({*width, *height}));
  }
  if (op == "set_ignore_cursor_events") {
    auto v = value_arg(args);
    if (!v) return Answer(std::unexpected(v.error()));
    auto b = util::read_bool(*v);
    if (!b) return Answer(std::unexpected(cat("invalid args `value`: ", b.error())));
    return done(w.set_ignore_cursor_events(*b));
  }
  return std::nullopt;
}

std::optional<Answer> event_operation(GtkApp& app, GtkShellWindow& caller, std::string_view op, const Json& args) {
  if (op != "listen" && op != "unlisten" && op != "emit" && op != "emit_to") return std::nullopt;
  auto event = string_arg(args, "event");
  if (!event) return Answer(std::unexpected(event.error()));
  if (!is_valid_event_name(*event)) return Answer(std::unexpected(cat("invalid event name ", *event)));
  if (op == "listen") {
    caller.subscriptions().insert(*event);
    return Json(nullptr);
  }
  if (op == "unlisten") {
    caller.subscriptions().erase(*event);
    return Json(nullptr);
  }
  const Json payload = args.value("payload", Json());
  if (op == "emit") return done(app.emit(*event, payload));
  auto label = string_arg(args, "label");
  if (!label) return Answer(std::unexpected(label.error()));
  return done(app.emit_to(*label, *event, payload));
}

std::optional<Answer> app_operation(GtkApp& app, std::string_view op) {
  const auto& id = app.context().identity;
  if (op == "name") return Json(id.product_name);
  if (op == "version") return Json(id.version);
  if (op == "identifier") return Json(id.identifier);
  if (op == "shell_version") return Json(id.version);
  if (op == "supports_multiple_windows") return Json(true);
  return std::nullopt;
}

std::optional<Answer> path_operation(GtkApp& app, std::string_view op, const Json& args) {
  if (op == "resolve_directory") {
    auto dir = string_arg(args, "directory");
    if (!dir) return Answer(std::unexpected(dir.error()));
    if (*dir == "appData" || *dir == "appConfig" || *dir == "appLocalData" || *dir == "appCache")
      return Json(app.app_data_dir().string());
    if (*dir == "resource") return Json(app.resource_dir().string());
    return Answer(std::unexpected(cat("unknown base directory ", *dir)));
  }
  if (op == "join") {
    const auto it = args.find("paths");
    if (it == args.end() || !it->is_array()) return Answer(std::unexpected(std::string("missing required key paths")));
    std::filesystem::path out;
    for (const auto& part : *it) {
      if (!part.is_string()) return Answer(std::unexpected(std::string("invalid args `paths`: expected texts")));
      out /= part.get<std::string>();
    }
    return Json(out.lexically_normal().string());
  }
  if (op == "basename" || op == "dirname" || op == "extname" || op == "is_absolute" || op == "normalize") {
    auto p = string_arg(args, "path");
    if (!p) return Answer(std::unexpected(p.error()));
    const std::filesystem::path path(*p);
    if (op == "basename") return Json(path.filename().string());
    if (op == "dirname") return Json(path.parent_path().string());
    if (op == "extname") {
      const auto ext = path.extension().string();
      return Json(ext.empty() ? ext : ext.substr(1));
    }
    if (op == "is_absolute") return Json(path.is_absolute());
    return Json(path.lexically_normal().string());
  }
  return std::nullopt;
}

Json bytes_json(const std::optional<posix::Bytes>& bytes) {
  if (!bytes) return nullptr;
  Json out = Json::array();
  for (auto b : *bytes) out.push_back(b);
  return out;
}

std::optional<Answer> vault_operation(GtkApp& app, std::string_view op, const Json& args) {
  if (op != "initialize" && op != "load_client" && op != "create_client" && op != "get_store_record" &&
      op != "save_store_record" && op != "remove_store_record" && op != "save")
    return std::nullopt;
  auto vault = app.vault();
  if (!vault) return Answer(std::unexpected(vault.error()));
  auto& v = **vault;
  auto snapshot = string_arg(args, "snapshotPath");
  if (!snapshot) return Answer(std::unexpected(snapshot.error()));
  if (op == "initialize") {
    auto password = string_arg(args, "password");
    if (!password) return Answer(std::unexpected(password.error()));
    return done(v.initialize(*snapshot, *password));
  }
  if (op == "save") return done(v.save(*snapshot));
  auto client = string_arg(args, "client");
  if (!client) return Answer(std::unexpected(client.error()));
  if (op == "load_client") return done(v.load_client(*snapshot, *client));
  if (op == "create_client") return done(v.create_client(*snapshot, *client));
  auto key = string_arg(args, "key");
  if (!key) return Answer(std::unexpected(key.error()));
  if (op == "get_store_record") return map(v.get_store_record(*snapshot, *client, *key), bytes_json);
  if (op == "remove_store_record") return map(v.remove_store_record(*snapshot, *client, *key), bytes_json);
  const auto it = args.find("value");
  if (it == args.end() || !it->is_array()) return Answer(std::unexpected(std::string("missing required key value")));
  posix::Bytes value;
  for (const auto& b : *it) {
    auto byte = util::read_u32(b);
    if (!byte || *byte > 255) return Answer(std::unexpected(std::string("invalid args `value`: expected bytes")));
    value.push_back(static_cast<std::uint8_t>(*byte));
  }
  return done(v.save_store_record(*snapshot, *client, *key, value));
}

bool dialog_open(GtkApp& app, const Json& args, const Reply& reply) {
  if (args.value("multiple", false) == true || args.value("directory", false) == true) {
    reply(std::unexpected(std::string("the file-open dialog picks one file")));
    return true;
  }
  std::vector<FileFilter> filters;
  if (const auto it = args.find("filters"); it != args.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      FileFilter filter;
      filter.label = f.value("name", std::string());
      if (const auto e = f.find("extensions"); e != f.end() && e->is_array())
        for (const auto& ext : *e)
          if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
      filters.push_back(std::move(filter));
    }
  }
  app.pick_file(
      optional_string(args, "title").value_or("Open"), std::move(filters), std::nullopt,
      [reply](std::optional<std::filesystem::path> path) { reply(path ? Json(path->string()) : Json(nullptr)); });
  return true;
}

// One of the configured documents, saved where the user says; the page names no path.
bool dialog_save_file(GtkApp& app, const Json& args, const Reply& reply) {
  auto name = string_arg(args, "name");
  if (!name) return reply(std::unexpected(name.error())), true;
  auto text = string_arg(args, "text");
  if (!text) return reply(std::unexpected(text.error())), true;
  auto file = saveable_file(app.context().saveable_files, *name, text->size());
  if (!file) return reply(std::unexpected(file.error())), true;
  save_document(app, **file, optional_string(args, "title").value_or("Save"), std::move(*text), reply);
  return true;
}

}  // namespace

bool run_component_operation(GtkApp& app, GtkShellWindow& caller, std::string_view operation, const Json& args,
                             const Reply& reply) {
  const auto colon = operation.find(':');
  if (colon == std::string_view::npos) return false;
  const auto component = operation.substr(0, colon);
  const auto op = operation.substr(colon + 1);

  std::optional<Answer> answer;
  if (component == "window") {
    answer = window_operation(app, caller, op, args);
  } else if (component == "event") {
    answer = event_operation(app, caller, op, args);
  } else if (component == "app") {
    answer = app_operation(app, op);
  } else if (component == "path") {
    answer = path_operation(app, op, args);
  } else if (component == "vault") {
    answer = vault_operation(app, op, args);
  } else if (component == "dialog" && op == "open") {
    return dialog_open(app, args, reply);
  } else if (component == "dialog" && op == "save_file") {
    return dialog_save_file(app, args, reply);
  } else if (component == "opener" && op == "open_url") {
    auto url = string_arg(args, "url");
    answer = url ? done(app.open_link(*url)) : Answer(std::unexpected(url.error()));
  } else if (component == "process" && op == "exit") {
    auto code = util::read_i32(args.value("code", Json(0)));
    if (!code) {
      answer = std::unexpected(cat("invalid args `code`: ", code.error()));
    } else {
      app.exit(*code);
      answer = Json(nullptr);
    }
  } else if (component == "process" && op == "restart") {
    app.restart();
    answer = Json(nullptr);
  } else if (component == "deep_link" && op == "get_current") {
    const auto links = app.start_deep_links();
    answer = links.empty() ? Json(nullptr) : Json(links);
  }
  if (!answer) return false;
  reply(std::move(*answer));
  return true;
}

}  // namespace kavo::platform::gtk
