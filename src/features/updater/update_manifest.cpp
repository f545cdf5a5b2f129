#include "features/updater/update_manifest.hpp"

#include "util/json.hpp"
#include "util/text.hpp"

namespace kavo::updater {

namespace {

using util::Json;

std::unexpected<std::string> refuse(std::string_view why) {
  return std::unexpected("update manifest: " + std::string(why));
}

bool is_http_url(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos || url.size() == colon + 3) return false;
  const auto scheme = url.substr(0, colon);
  return util::ascii_iequal(scheme, "https") || util::ascii_iequal(scheme, "http");
}

// A text member that may be absent or null.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return refuse(std::string("\"") + key + "\" is not a string");
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text, std::string_view target) {
  auto doc = util::parse_strict(text);
  if (!doc) return refuse(doc.error());
  if (!doc->is_object()) return refuse("not a JSON object");
  UpdateManifest out;

  const auto version = doc->find("version");
  if (version == doc->end() || !version->is_string()) return refuse("\"version\" is missing or not a string");
  out.version = version->get<std::string>();
  auto parsed = parse_version(out.version);
  if (!parsed) return refuse(parsed.error());
  out.parsed = std::move(*parsed);

  auto notes = optional_text(*doc, "notes");
  if (!notes) return std::unexpected(notes.error());
  out.notes = std::move(*notes);
  auto date = optional_text(*doc, "pub_date");
  if (!date) return std::unexpected(date.error());
  out.pub_date = std::move(*date);

  const auto platforms = doc->find("platforms");
  if (platforms == doc->end() || !platforms->is_object()) return refuse("\"platforms\" is missing or not an object");
  const auto entry = platforms->find(std::string(target));
  if (entry == platforms->end()) return refuse("no package for " + std::string(target));
  if (!entry->is_object()) return refuse("the package of " + std::string(target) + " is not an object");
  const auto url = entry->find("url");
  if (url == entry->end() || !url->is_string()) return refuse("\"url\" is missing or not a string");
  out.url = url->get<std::string>();
  if (!is_http_url(out.url)) return refuse("\"url\" is not an http or https address");
  const auto signature = entry->find("signature");
  if (signature == entry->end() || !signature->is_string() || signature->get<std::string>().empty())
    return refuse("\"signature\" is missing or empty");
  out.signature = signature->get<std::string>();
  return out;
}

}  // namespace kavo::updater
