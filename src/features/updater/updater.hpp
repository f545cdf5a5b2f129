// The application updater: asks the update endpoint for its manifest, offers a newer
// version, downloads the package, checks its minisign signature against the build's
// public key and installs its files into the install folder. The version offered and
// installed is the one the signature vouches for: its trusted comment names it
// ("version:1.4.0" among its fields) and it must match the manifest and be newer than
// the running one. Restarting is the process
// component's work. Blocking calls: run them on the blocking pool.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "features/updater/update_manifest.hpp"
#include "util/json_fwd.hpp"

namespace kavo::updater {

struct UpdaterConfig {
  std::string endpoint;        // the manifest's https address
  std::string public_key;      // base64 text of a minisign public-key file; empty: every update is refused
  std::string current_version;
  // Where the installed files live; empty: the running program's folder.
  std::filesystem::path install_dir;
  // The file an update must hold at its top; empty with an empty install_dir: the running
  // program's name; empty otherwise: no such check.
  std::string program;
  std::string ca_file;  // trust anchors in place of the system's (tests)
  std::uint64_t max_manifest_bytes = 1u << 20;
  std::uint64_t max_package_bytes = 512u << 20;
};

// The settings of this build: its endpoint, key and version, installed where it runs.
UpdaterConfig build_updater_config();

// The failure of every update when the build has no public key.
inline constexpr std::string_view kNoPublicKey =
    "update refused: this build has no update public key, so no update can be verified";

// A newer version found by a check.
struct UpdateOffer {
  std::uint32_t rid = 0;  // names the offer in the later calls
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
};

// {rid, version, currentVersion, body, date} (body and date null when absent).
util::Json offer_json(const UpdateOffer& offer);

// Progress of a download, as the page hears it:
// {"event": "Started", "data": {"contentLength"?}}, {"event": "Progress", "data": {"chunkLength"}},
// {"event": "Finished"}.
using ProgressFn = std::function<void(const util::Json&)>;

class Updater {
public:
  explicit Updater(UpdaterConfig config);

  // The offer when the endpoint publishes a version above the current one; nullopt when
  // it does not (a lower or equal version is never offered). A newer version whose
  // signature does not vouch for it is refused.
  std::expected<std::optional<UpdateOffer>, std::string> check(long timeout_ms);
  // Downloads and verifies the package of an offer and keeps it for install().
  std::expected<void, std::string> download(std::uint32_t rid, const ProgressFn& progress);
  // Installs the package download() kept.
  std::expected<void, std::string> install(std::uint32_t rid);
  std::expected<void, std::string> download_and_install(std::uint32_t rid, const ProgressFn& progress);
  // Forgets an offer and its package.
  std::expected<void, std::string> close(std::uint32_t rid);

  const UpdaterConfig& config() const { return config_; }

private:
  struct Pending {
    UpdateManifest manifest;
    std::optional<std::string> package;  // verified bytes
    bool busy = false;                   // a download or install of it runs
  };

  // Marks the offer busy for one call; the error when it is unknown or busy already.
  std::expected<Pending*, std::string> take(std::uint32_t rid);
  void release(std::uint32_t rid);
  std::expected<std::string, std::string> fetch_verified(const UpdateManifest& manifest, const ProgressFn& progress);
  std::expected<void, std::string> install_bytes(const std::string& package);

  UpdaterConfig config_;
  std::mutex mutex_;
  std::map<std::uint32_t, Pending> pending_;
  std::uint32_t next_rid_ = 1;
};

}  // namespace kavo::updater
