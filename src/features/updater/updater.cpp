#include "features/updater/updater.hpp"

#include <span>

#include "features/updater/app_version.hpp"
#include "features/updater/minisign.hpp"
#include "features/updater/package_archive.hpp"
#include "features/updater/package_installer.hpp"
#include "features/updater/update_fetch.hpp"
#include "kavo_build_settings.hpp"
#include "util/cat.hpp"
#include "util/diag.hpp"
#include "util/json.hpp"

namespace kavo::updater {

namespace {

using util::cat;
using util::Json;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::expected<MinisignPublicKey, std::string> update_key(const UpdaterConfig& config) {
  if (config.public_key.empty()) return std::unexpected(std::string(kNoPublicKey));
  auto key = parse_public_key(config.public_key);
  if (!key) return std::unexpected("update refused: the build's update public key is unusable: " + key.error());
  return key;
}

// The version a signature vouches for must be the one the manifest offers and newer
// than the running one, so an old signed package cannot come back under a new number.
std::expected<void, std::string> check_signed_version(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                      const UpdateManifest& manifest, const AppVersion& current) {
  if (auto comment = verify_trusted_comment(key, signature); !comment)
    return std::unexpected("update refused: " + comment.error());
  const auto field = trusted_field(signature.trusted_comment, "version");
  if (!field) return std::unexpected(std::string("update refused: the signature does not name the version it signs"));
  auto vouched = parse_version(*field);
  if (!vouched) return std::unexpected("update refused: the signed version \"" + std::string(*field) + "\" is unusable");
  if (compare_versions(*vouched, current) <= 0)
    return std::unexpected("update refused: the package is signed as version " + std::string(*field) +
                           ", which is not newer than " + version_text(current));
  if (compare_versions(*vouched, manifest.parsed) != 0)
    return std::unexpected("update refused: the manifest names version " + manifest.version +
                           " but the package is signed as " + std::string(*field));
  return {};
}

std::string unknown_rid(std::uint32_t rid) { return cat("update ", rid, " is unknown or was closed"); }

}  // namespace

UpdaterConfig build_updater_config() {
  UpdaterConfig config;
  config.endpoint = std::string(build_settings::kUpdateEndpoint);
  config.public_key = std::string(build_settings::kUpdatePublicKey);
  config.current_version = std::string(build_settings::kVersion);
  return config;
}

Json offer_json(const UpdateOffer& offer) {
  Json out = Json::object();
  out["rid"] = offer.rid;
  out["version"] = offer.version;
  out["currentVersion"] = offer.current_version;
  out["body"] = offer.notes ? Json(*offer.notes) : Json(nullptr);
  out["date"] = offer.date ? Json(*offer.date) : Json(nullptr);
  return out;
}

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check(long timeout_ms) {
  auto key = update_key(config_);
  if (!key) return std::unexpected(key.error());
  const auto current = parse_version(config_.current_version);
  if (!current) return std::unexpected("the application's version \"" + config_.current_version + "\" is unusable");
  FetchOptions options;
  options.timeout_ms = timeout_ms;
  options.max_bytes = config_.max_manifest_bytes;
  options.ca_file = config_.ca_file;
  auto text = fetch_https(config_.endpoint, options);
  if (!text) return std::unexpected("update check failed: " + text.error());
  auto manifest = parse_update_manifest(*text);
  if (!manifest) return std::unexpected("update check failed: " + manifest.error());
  if (compare_versions(manifest->parsed, *current) <= 0) return std::optional<UpdateOffer>();
  auto signature = parse_signature(manifest->signature);
  if (!signature) return std::unexpected("update refused: " + signature.error());
  if (auto vouched = check_signed_version(*key, *signature, *manifest, *current); !vouched)
    return std::unexpected(vouched.error());

  UpdateOffer offer;
  offer.version = manifest->version;
  offer.current_version = config_.current_version;
  offer.notes = manifest->notes;
  offer.date = manifest->pub_date;
  std::lock_guard lock(mutex_);
  offer.rid = next_rid_++;
  pending_.emplace(offer.rid, Pending{std::move(*manifest), std::nullopt, false});
  return std::optional<UpdateOffer>(std::move(offer));
}

std::expected<Updater::Pending*, std::string> Updater::take(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  const auto it = pending_.find(rid);
  if (it == pending_.end()) return std::unexpected(unknown_rid(rid));
  if (it->second.busy) return std::unexpected(cat("update ", rid, " is being downloaded or installed already"));
  it->second.busy = true;
  return &it->second;  // map nodes stay put; close() refuses a busy one
}

void Updater::release(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  if (const auto it = pending_.find(rid); it != pending_.end()) it->second.busy = false;
}

std::expected<std::string, std::string> Updater::fetch_verified(const UpdateManifest& manifest,
                                                                const ProgressFn& progress) {
  auto key = update_key(config_);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_signature(manifest.signature);
  if (!signature) return std::unexpected("update refused: " + signature.error());
  FetchOptions options;
  options.max_bytes = config_.max_package_bytes;
  options.ca_file = config_.ca_file;
  options.on_start = [&progress](std::optional<std::uint64_t> length) {
    if (!progress) return;
    Json data = Json::object();
    if (length) data["contentLength"] = *length;
    progress(Json{{"event", "Started"}, {"data", data}});
  };
  options.on_chunk = [&progress](std::uint64_t n) {
    if (progress) progress(Json{{"event", "Progress"}, {"data", Json{{"chunkLength", n}}}});
  };
  auto package = fetch_https(manifest.url, options);
  if (!package) return std::unexpected("update download failed: " + package.error());
  if (progress) progress(Json{{"event", "Finished"}});
  if (auto verified = verify_signature(*key, *signature, bytes_of(*package)); !verified)
    return std::unexpected("update refused: " + verified.error());
  const auto current = parse_version(config_.current_version);
  if (!current) return std::unexpected("the application's version \"" + config_.current_version + "\" is unusable");
  if (auto vouched = check_signed_version(*key, *signature, manifest, *current); !vouched)
    return std::unexpected(vouched.error());
  if (auto entries = read_package(*package); !entries) return std::unexpected("update refused: " + entries.error());
  return package;
}

std::expected<void, std::string> Updater::install_bytes(const std::string& package) {
  auto entries = read_package(package);
  if (!entries) return std::unexpected("update refused: " + entries.error());
  std::filesystem::path folder = config_.install_dir;
  std::string program = config_.program;
  if (folder.empty()) {
    auto running = running_program_folder();
    if (!running) return std::unexpected("install failed: " + running.error());
    folder = std::move(*running);
    if (program.empty()) program = running_program_name();
  }
  auto installed = install_package(*entries, folder, program);
  if (!installed) return installed;
  util::diag(cat("[updater] installed the update into ", folder.string()));
  return {};
}

std::expected<void, std::string> Updater::download(std::uint32_t rid, const ProgressFn& progress) {
  auto pending = take(rid);
  if (!pending) return std::unexpected(pending.error());
  auto package = fetch_verified((*pending)->manifest, progress);
  if (package) (*pending)->package = std::move(*package);
  release(rid);
  if (!package) return std::unexpected(package.error());
  return {};
}

std::expected<void, std::string> Updater::install(std::uint32_t rid) {
  auto pending = take(rid);
  if (!pending) return std::unexpected(pending.error());
  std::expected<void, std::string> result;
  if (!(*pending)->package)
    result = std::unexpected(cat("update ", rid, " has not been downloaded"));
  else
    result = install_bytes(*(*pending)->package);
  release(rid);
  return result;
}

std::expected<void, std::string> Updater::download_and_install(std::uint32_t rid, const ProgressFn& progress) {
  auto pending = take(rid);
  if (!pending) return std::unexpected(pending.error());
  std::expected<void, std::string> result;
  auto package = fetch_verified((*pending)->manifest, progress);
  if (!package)
    result = std::unexpected(package.error());
  else
    result = install_bytes(*package);
  release(rid);
  return result;
}

std::expected<void, std::string> Updater::close(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  const auto it = pending_.find(rid);
  if (it == pending_.end()) return std::unexpected(unknown_rid(rid));
  if (it->second.busy) return std::unexpected(cat("update ", rid, " is being downloaded or installed"));
  pending_.erase(it);
  return {};
}

}  // namespace kavo::updater
