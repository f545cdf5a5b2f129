// The encrypted vault: snapshot files of named clients, each a store of
// key -> bytes records, sealed with a key derived from the page's password.
// Snapshots must lie inside the app data folder. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::platform::posix {

// Turns the password's bytes into the 32-byte snapshot key.
using VaultKeyFn = std::function<std::array<std::uint8_t, 32>(std::span<const std::uint8_t>)>;
using VaultStatus = std::expected<void, std::string>;
using Bytes = std::vector<std::uint8_t>;

class Vault {
public:
  Vault(std::filesystem::path data_dir, VaultKeyFn key_fn);
  ~Vault();
  Vault(const Vault&) = delete;
  Vault& operator=(const Vault&) = delete;

  // Opens the snapshot at `snapshot_path` (empty when the file does not exist yet).
  // A wrong password or a damaged file is an error and the file stays as it is;
  // a snapshot already open with the same password keeps its unsaved changes.
  VaultStatus initialize(std::string_view snapshot_path, std::string_view password);

  // A client must exist to be loaded; creating one that exists keeps its records.
  VaultStatus load_client(std::string_view snapshot_path, std::string_view client);
  VaultStatus create_client(std::string_view snapshot_path, std::string_view client);

  // Store records of one client; nullopt when the key has no record.
  std::expected<std::optional<Bytes>, std::string> get_store_record(std::string_view snapshot_path,
                                                                    std::string_view client, std::string_view key);
  VaultStatus save_store_record(std::string_view snapshot_path, std::string_view client, std::string_view key,
                                std::span<const std::uint8_t> value);
  // Answers the removed record (nullopt when there was none).
  std::expected<std::optional<Bytes>, std::string> remove_store_record(std::string_view snapshot_path,
                                                                       std::string_view client, std::string_view key);

  // Seals the snapshot with a fresh nonce and replaces the file atomically.
  VaultStatus save(std::string_view snapshot_path);

  struct Snapshot;

private:
  std::expected<std::filesystem::path, std::string> snapshot_file(std::string_view snapshot_path) const;
  std::expected<Snapshot*, std::string> open_snapshot(std::string_view snapshot_path);

  std::filesystem::path data_dir_;
  VaultKeyFn key_fn_;
  bool sodium_ready_ = false;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::unique_ptr<Snapshot>> snapshots_;
};

}  // namespace kavo::platform::posix
