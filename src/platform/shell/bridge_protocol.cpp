/*
 * Checks and builds the text that passes between a page and the native side, and decides which
 * addresses a window may load. Posted text goes through parse_bridge_message, which yields a
 * command call or a refusal; answers and events leave as JSON texts that message_batch joins. The
 * navigation checks build on scheme_of and is_app_origin, while file_url and file_url_path convert
 * between local paths and addresses. No state is kept between calls.
 */
#include "platform/shell/bridge_protocol.hpp"

#include <algorithm>
#include <cctype>

#include "util/cat.hpp"
#include "util/text.hpp"
#include "util/json.hpp"

namespace kavo::platform::shell {

using util::cat;

namespace {

using namespace std::string_view_literals;

// The scheme of an absolute URL, lower case; empty when there is none.
std::string scheme_of(std::string_view url) {
  // The cast matters because std::isalpha is undefined for negative char values.
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url.front()))) return {};
  for (std::size_t i = 1; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ':') return util::ascii_lower(url.substr(0, i));
    // Any other character before the first colon means there is no scheme: index.html?t=a:b stops
    // at the question mark and counts as relative.
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

bool is_id_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; }

constexpr std::size_t kMaxIdLength = 64;
// Ends the token and the id of a posted message.
constexpr char kHeaderEnd = '\n';
constexpr std::size_t kMaxCommandLength = 256;

std::string string_literal(std::string_view text) { return util::write_compact(Json(util::utf8_lossy(text))); }

}  // namespace

bool is_absolute_url(std::string_view url) { return !scheme_of(url).empty(); }

std::string resolve_page_url(std::string_view page) {
  if (is_absolute_url(page)) return std::string(page);
  while (page.starts_with('/')) page.remove_prefix(1);
  // With the leading slashes gone, index.html and /index.html give the same address.
  return cat(kAppOrigin, "/", page);
}

bool is_app_origin(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  const auto rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::expected<BridgeMessage, BridgeRefusal> parse_bridge_message(std::string_view text, std::string_view token) {
  const auto token_end = text.find(kHeaderEnd);
  // An empty expected token refuses everything; without that test, a message starting with a line
  // break would match it.
  if (token.empty() || token_end == std::string_view::npos || text.substr(0, token_end) != token)
    return std::unexpected(BridgeRefusal{"message without the bridge token", std::nullopt});
  text.remove_prefix(token_end + 1);
  const auto id_end = text.find(kHeaderEnd);
  // Without a second line break this takes the whole rest, which the npos check below refuses
  // before the id is used.
  const auto id = text.substr(0, id_end);
  if (id_end == std::string_view::npos || id.empty())
    return std::unexpected(BridgeRefusal{"message without an id", std::nullopt});
  if (id.size() > kMaxIdLength || !std::ranges::all_of(id, is_id_char))
    return std::unexpected(BridgeRefusal{"message with a malformed id", std::nullopt});
  BridgeMessage message;
  message.id = std::string(id);
  // The id has passed its checks by now, so refusals from here on carry it and the page can match
  // them to its call.
  auto doc = util::parse_strict(text.substr(id_end + 1));
  if (!doc) return std::unexpected(BridgeRefusal{std::move(doc.error()), message.id});
  if (!doc->is_object()) return std::unexpected(BridgeRefusal{"not a bridge message", message.id});
  const auto cmd = doc->find("cmd");
  if (cmd == doc->end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty() ||
      cmd->get_ref<const std::string&>().size() > kMaxCommandLength)
    return std::unexpected(BridgeRefusal{"invalid command name", message.id});
  message.cmd = cmd->get<std::string>();
  const auto args = doc->find("args");
  // Missing or null args keep the empty object that BridgeMessage starts with.
  if (args != doc->end() && !args->is_null()) {
    if (!args->is_object())
      return std::unexpected(
          BridgeRefusal{cat("invalid args for command ", message.cmd, ": expected an object"), message.id});
    message.args = std::move(*args);
  }
  return message;
}

std::string resolve_message(std::string_view id, const Json& value) {
  return cat("[\"resolve\",", string_literal(id), ",", util::utf8_lossy(util::write_compact(value)), "]");
}

std::string reject_message(std::string_view id, std::string_view error) {
  return cat("[\"reject\",", string_literal(id), ",", string_literal(error), "]");
}

std::string event_message(std::string_view event, const Json& payload, std::optional<std::string_view> label) {
  return cat("[\"event\",", string_literal(event), ",", util::utf8_lossy(util::write_compact(payload)), ",",
             label ? string_literal(*label) : std::string("null"), "]");
}

std::string message_batch(const std::vector<std::string>& messages) {
  // Two brackets plus one comma per message, one more than needed: three messages of 10 bytes
  // reserve 35 and fill 34.
  std::size_t size = 2 + messages.size();
  for (const auto& m : messages) size += m.size();
  std::string out;
  out.reserve(size);
  out += '[';
  for (const auto& m : messages) {
    if (out.size() > 1) out += ',';
    out += m;
  }
  out += ']';
  return out;
}

bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

NavigationVerdict app_page_navigation(std::string_view uri, bool new_window, bool user_gesture) {
  const auto scheme = scheme_of(uri);
  if (!new_window && (is_app_origin(uri) || uri == "about:blank"sv || uri == "about:srcdoc"sv))
    return NavigationVerdict::Allow;
  // An https address without a gesture is dropped as a plain navigation but opened externally as a
  // new-window request. An app page requested in a new window matches neither test and is dropped.
  if ((scheme == "http" || scheme == "https" || scheme == "mailto") && (new_window || user_gesture))
    return NavigationVerdict::OpenExternally;
  return NavigationVerdict::Drop;
}

bool web_page_navigation_allowed(std::string_view uri) {
  const auto scheme = scheme_of(uri);
  return scheme == "http" || scheme == "https" || uri == "about:blank"sv;
}

std::optional<std::string> file_url_path(std::string_view uri) {
  const auto prefix = cat(kFileScheme, "://localhost/");
  if (!uri.starts_with(prefix)) return std::nullopt;
  auto path = uri.substr(prefix.size() - 1);  // keeps the leading "/"
  return std::string(path.substr(0, path.find_first_of("?#")));
}

std::string file_url(const std::filesystem::path& path) {
  std::string out = cat(kFileScheme, "://localhost");
  // Escaping goes byte by byte, so a multi-byte character becomes several escapes. A question mark
  // or hash in a file name must be escaped too, or file_url_path would cut the path there.
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
      out.push_back(static_cast<char>(c));
    else
      util::append_percent_encoded(out, c);
  }
  return out;
}

}  // namespace kavo::platform::shell
