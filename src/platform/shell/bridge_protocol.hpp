// The pure rules of the page bridge: the app's own addresses, the messages a
// page posts, the messages that carry answers and events back, and which
// navigations a window may make. No GTK here, so tests drive it by tables.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace kavo::platform::shell {

using util::Json;

// The app's own pages: "kavo://localhost/index.html?mode=hub".
inline constexpr std::string_view kAppScheme = "kavo";
// Files of the configured scopes: "kavo-file://localhost/<percent-encoded absolute path>".
inline constexpr std::string_view kFileScheme = "kavo-file";
inline constexpr std::string_view kAppOrigin = "kavo://localhost";
// Name of the script message handler the bridge posts to.
inline constexpr std::string_view kMessageHandler = "kavo";

// True when `url` starts with a URL scheme ("https:", "about:").
bool is_absolute_url(std::string_view url);

// A configured page address resolved against the app's origin:
// "index.html?mode=hub" -> "kavo://localhost/index.html?mode=hub"; absolute addresses stay.
std::string resolve_page_url(std::string_view page);

// True when `uri` is a page of the app's own origin (scheme kavo, host localhost, no port or user).
bool is_app_origin(std::string_view uri);

// One command call a page posted: "<token>\n<id>\n<body>", the body a JSON object
// {"cmd": name, "args": {...}}. Token and id stand before the body, so a call whose
// body the strict reader refuses can still be answered, and only from a sender
// that knows the token.
struct BridgeMessage {
  std::string id;
  std::string cmd;
  Json args = Json::object();
};

struct BridgeRefusal {
  std::string reason;
  std::optional<std::string> id;  // set when the sender may be answered (right token, well-formed id)
};

// Reads a posted message. A message without this window's token is refused with no id:
// it came from a frame the bridge was not injected into, and gets no answer; so is one
// with a malformed id. Any other refusal carries the id, its reason the reader's error
// text when the body is not strict JSON.
std::expected<BridgeMessage, BridgeRefusal> parse_bridge_message(std::string_view text, std::string_view token);

// Answers and events for the bridge of a page, each one JSON text: ["resolve", id, value],
// ["reject", id, error text] or ["event", name, payload, label or null]. They reach the
// page as data, never as script text of their own.
std::string resolve_message(std::string_view id, const Json& value);
std::string reject_message(std::string_view id, std::string_view error);
std::string event_message(std::string_view event, const Json& payload, std::optional<std::string_view> label);

// Several of those messages, in order, as one JSON array text.
std::string message_batch(const std::vector<std::string>& messages);

// Event names: letters, digits, "-", "/", ":" and "_", at least one.
bool is_valid_event_name(std::string_view name);

enum class NavigationVerdict {
  Allow,           // load it in the window
  OpenExternally,  // refuse it here and hand it to the system's default application
  Drop,            // refuse it
};

// A navigation (or new-window request) of an app page window: the app's own pages stay,
// http/https/mailto go to the system browser when a user asked for them, the rest is dropped.
NavigationVerdict app_page_navigation(std::string_view uri, bool new_window, bool user_gesture);

// A navigation of a plain web page window (the browser pane): http and https only, plus its
// initial blank page.
bool web_page_navigation_allowed(std::string_view uri);

// The still percent-encoded path of a kavo-file URL ("/home/u/a%20b.png"), without query
// or fragment; nullopt for another scheme or host.
std::optional<std::string> file_url_path(std::string_view uri);

// The kavo-file URL of an absolute path (the inverse of file_url_path).
std::string file_url(const std::filesystem::path& path);

}  // namespace kavo::platform::shell
