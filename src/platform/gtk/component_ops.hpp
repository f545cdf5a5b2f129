// The shell component operations a page may call as "plugin:<component>|<op>":
// windows, events, app information, paths, the file-open dialog, opening links,
// process exit and restart, start-up deep links and the encrypted vault.
//
// Arguments (top-level keys camelCase); results are JSON:
//   window:*           {label?} (default: the calling window); setters also {value}:
//                      set_position {value:{x,y}}, set_size {value:{width,height}} (physical px, client
//                      area), set_ignore_cursor_events {value:bool}. Positions answer {x,y}, sizes
//                      {width,height}, monitors {name, position, size, scaleFactor} or null.
//   event:listen/unlisten {event}; event:emit {event, payload}; event:emit_to {label, event, payload}
//   app:name/version/identifier/shell_version/supports_multiple_windows
//   path:resolve_directory {directory: "appData"|"appConfig"|"appLocalData"|"appCache"|"resource"}
//   path:join {paths:[...]}, path:basename/dirname/extname/is_absolute/normalize {path}
//   dialog:open {title?, filters?:[{name, extensions:[...]}]} -> path or null
//   dialog:save_file {name, text, title?} -> the saved path or null (name: a configured document)
//   opener:open_url {url}; process:exit {code?}; process:restart; deep_link:get_current -> [url] or null
//   vault:initialize {snapshotPath, password}; load_client/create_client {snapshotPath, client};
//   get_store_record/remove_store_record {snapshotPath, client, key} -> [bytes] or null;
//   save_store_record {snapshotPath, client, key, value:[bytes]}; save {snapshotPath}
#pragma once

#include <string_view>

#include "platform/gtk/gtk_app.hpp"
#include "platform/shell/command_call.hpp"

namespace kavo::platform::gtk {

// Runs `operation` ("window:show") for a page of `caller` and answers through `reply`
// (at once or later). False when the shell has no such operation; `reply` is untouched then.
bool run_component_operation(GtkApp& app, GtkShellWindow& caller, std::string_view operation, const Json& args,
                             const Reply& reply);

}  // namespace kavo::platform::gtk
