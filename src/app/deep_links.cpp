#include "app/deep_links.hpp"

#include <optional>

#include "util/url.hpp"
#include "util/json.hpp"

namespace kavo::app {

void handle_second_instance(platform::shell::App& app, const std::vector<std::string>& argv, const std::string&) {
  if (auto main = app.window("main")) (void)main->set_focus();
  for (const auto& arg : argv)
    if (arg.starts_with(kDeepLinkPrefix)) (void)app.emit_str(kDeepLinkEvent, arg);
  util::Json all = util::Json::array();
  for (const auto& arg : argv) all.push_back(arg);
  (void)app.emit(kSecondInstanceEvent, all);
}

namespace {

// The normalised URLs of the payload, or nullopt when any part does not read.
std::optional<std::vector<std::string>> read_url_list(const util::Json& payload) {
  util::Json parsed;
  if (payload.is_string()) {
    auto doc = util::parse_strict(payload.get_ref<const std::string&>());
    if (!doc) return std::nullopt;
    parsed = std::move(*doc);
  } else {
    parsed = payload;
  }
  if (!parsed.is_array()) return std::nullopt;
  std::vector<std::string> urls;
  for (const auto& item : parsed) {
    if (!item.is_string()) return std::nullopt;
    auto url = util::normalize_url(item.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(*url));
  }
  return urls;
}

}  // namespace

void forward_deep_links(platform::shell::App& app, const util::Json& payload) {
  auto urls = read_url_list(payload);
  if (!urls) return;
  for (const auto& url : *urls) (void)app.emit_str(kDeepLinkEvent, url);
}

}  // namespace kavo::app
