/*
 * Keeps decrypted snapshots in memory, keyed by their resolved path, and seals them back to disk
 * with libsodium's secretbox. A snapshot has to be initialised before its clients and records can
 * be reached; record changes stay in memory until save writes the whole snapshot. One mutex guards
 * the map and everything in it, and the pointers the helpers pass around hold only while it is
 * locked. Plain bytes live in vectors that wipe their memory, and keys in libsodium's guarded
 * memory.
 */
#include "platform/posix/vault.hpp"

#include <sodium.h>

#include <cstring>
#include <limits>

#include "util/path_scope.hpp"
#include "util/atomic_file.hpp"

namespace kavo::platform::posix {

namespace {

constexpr std::string_view kMagic = "KAVOVLT1";
constexpr std::size_t kKeyBytes = crypto_secretbox_KEYBYTES;
// File layout: 8 bytes of magic, a 24-byte nonce, a 16-byte authentication tag, then the
// ciphertext. The header is the first 32 bytes, so a sealed file has at least 48.
constexpr std::size_t kHeaderBytes = kMagic.size() + crypto_secretbox_NONCEBYTES;
// A new snapshot is readable by its owner only.
constexpr auto kSnapshotPerms = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
// VaultKeyFn answers 32 bytes and derive_key copies kKeyBytes of them; the two sizes must agree.
static_assert(kKeyBytes == 32);

// Heap memory that is wiped before it is given back.
template <typename T>
struct ZeroingAllocator {
  using value_type = T;
  ZeroingAllocator() = default;
  // Containers may rebind the allocator to another element type and need this conversion; there is
  // no state to carry over.
  template <typename U>
  ZeroingAllocator(const ZeroingAllocator<U>&) {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  // A growing vector also gives its old block back through here, so outgrown copies are wiped too,
  // over the full capacity n.
  void deallocate(T* p, std::size_t n) {
    sodium_memzero(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  // All instances are equal, which lets a moved vector hand over its block instead of copying the
  // elements.
  friend bool operator==(const ZeroingAllocator&, const ZeroingAllocator&) { return true; }
};
using SecretBytes = std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>>;

// Pairs with sodium_malloc; sodium_free wipes the memory before releasing it, and takes no pointer
// from another allocator.
struct SodiumFree {
  void operator()(unsigned char* p) const { sodium_free(p); }
};
using SecretKey = std::unique_ptr<unsigned char, SodiumFree>;

using Store = std::map<std::string, SecretBytes, std::less<>>;
using Clients = std::map<std::string, Store, std::less<>>;

// Lowest byte first whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
// Reader::u32 is the inverse.
void put_u32(SecretBytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The length is narrowed to 32 bits, so a longer field would be written with a wrong length;
// save_store_record refuses such keys and values beforehand.
void put_field(SecretBytes& out, std::span<const std::uint8_t> bytes) {
  put_u32(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}
// A view, not a copy: the string must outlive the span.
std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Plain form: u32 client count, then per client its name and u32 record count,
// then per record its key and value; every field a u32 length and its bytes (little endian).
SecretBytes serialize(const Clients& clients) {
  // One client "a" without records takes 13 bytes: count 1, length 1, the letter, record count 0.
  // An empty snapshot is 4 bytes. The maps are sorted, so equal contents give equal plain bytes.
  SecretBytes out;
  put_u32(out, static_cast<std::uint32_t>(clients.size()));
  for (const auto& [name, store] : clients) {
    put_field(out, as_bytes(name));
    put_u32(out, static_cast<std::uint32_t>(store.size()));
    for (const auto& [key, value] : store) {
      put_field(out, as_bytes(key));
      put_field(out, value);
    }
  }
  return out;
}

// Cursor over the plain form. pos never passes in.size(), so the subtraction in the bounds checks
// cannot wrap, and a huge length from the file is compared without being added to pos first.
struct Reader {
  std::span<const std::uint8_t> in;
  std::size_t pos = 0;
  std::optional<std::uint32_t> u32() {
    if (in.size() - pos < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[pos + i]) << (8 * i);
    pos += 4;
    return v;
  }
  // The span points into the input and is valid only as long as that is; parse copies what it
  // keeps.
  std::optional<std::span<const std::uint8_t>> field() {
    const auto n = u32();
    if (!n || in.size() - pos < *n) return std::nullopt;
    auto bytes = in.subspan(pos, *n);
    pos += *n;
    return bytes;
  }
};

// Strict inverse of serialize: a short field anywhere or bytes left over at the end refuse the
// whole text. Of two records with the same key the later wins, and clients of the same name are
// merged.
std::optional<Clients> parse(std::span<const std::uint8_t> plain) {
  Reader r{plain};
  Clients clients;
  const auto client_count = r.u32();
  if (!client_count) return std::nullopt;
  for (std::uint32_t c = 0; c < *client_count; ++c) {
    const auto name = r.field();
    // The record count is read only if the name was; a missing name therefore also ends in the
    // check below.
    const auto record_count = name ? r.u32() : std::nullopt;
    if (!record_count) return std::nullopt;
    Store& store = clients[std::string(name->begin(), name->end())];
    for (std::uint32_t i = 0; i < *record_count; ++i) {
      const auto key = r.field();
      const auto value = key ? r.field() : std::nullopt;
      if (!value) return std::nullopt;
      store[std::string(key->begin(), key->end())] = SecretBytes(value->begin(), value->end());
    }
  }
  if (r.pos != plain.size()) return std::nullopt;
  return clients;
}

}  // namespace

// Defined here so that the header needs no libsodium types. The key stays with the decrypted
// clients because save seals with it without asking for the password again.
struct Vault::Snapshot {
  std::filesystem::path file;  // resolved, inside the data folder
  SecretKey key;
  Clients clients;
};

namespace {

// The store of `client` in an open snapshot.
std::expected<Store*, std::string> client_store(std::expected<Vault::Snapshot*, std::string> snapshot,
                                                std::string_view client) {
  // Takes the result of open_snapshot as it is and passes its error on, so callers check once. The
  // caller must hold the vault's mutex for as long as it uses the store.
  if (!snapshot) return std::unexpected(snapshot.error());
  const auto it = (*snapshot)->clients.find(client);
  if (it == (*snapshot)->clients.end()) return std::unexpected(std::string("vault client not found: ").append(client));
  return &it->second;
}

// Needs a successful sodium_init first. The array returned by key_fn is wiped once its bytes are
// in guarded memory, so this function leaves no copy of the key in it.
std::expected<SecretKey, std::string> derive_key(const VaultKeyFn& key_fn, std::string_view password) {
  SecretKey key(static_cast<unsigned char*>(sodium_malloc(kKeyBytes)));
  if (!key) return std::unexpected("vault key memory could not be allocated");
  auto derived = key_fn(as_bytes(password));
  std::memcpy(key.get(), derived.data(), kKeyBytes);
  sodium_memzero(derived.data(), derived.size());
  return key;
}

std::expected<Clients, std::string> read_snapshot(const std::filesystem::path& file, const unsigned char* key) {
  auto sealed = util::read_file(file);
  if (!sealed) {
    // No file yet means a new, empty vault; any other read error must not pass for one, or a later
    // save would replace existing records.
    if (sealed.error().kind == util::ReadError::Kind::NotFound) return Clients{};
    return std::unexpected("vault snapshot could not be read: " + sealed.error().text);
  }
  const auto damaged = "vault snapshot is damaged: " + file.string();
  // Checked before the subtraction below, which would wrap for a shorter file. A file of 100 bytes
  // holds 52 plain bytes.
  if (sealed->size() < kHeaderBytes + crypto_secretbox_MACBYTES || !sealed->starts_with(kMagic))
    return std::unexpected(damaged);
  const auto* bytes = reinterpret_cast<const unsigned char*>(sealed->data());
  SecretBytes plain(sealed->size() - kHeaderBytes - crypto_secretbox_MACBYTES);
  // The tag is verified before anything is decrypted. It cannot tell a wrong key from altered
  // bytes, hence the one message for both.
  if (crypto_secretbox_open_easy(plain.data(), bytes + kHeaderBytes, sealed->size() - kHeaderBytes,
                                 bytes + kMagic.size(), key) != 0)
    return std::unexpected("vault snapshot could not be opened: wrong password or damaged file");
  auto clients = parse(plain);
  if (!clients) return std::unexpected(damaged);
  return std::move(*clients);
}

}  // namespace

Vault::Vault(std::filesystem::path data_dir, VaultKeyFn key_fn)
    : data_dir_(std::move(data_dir)), key_fn_(std::move(key_fn)) {
  // Safe to call more than once, from any thread.
  sodium_ready_ = sodium_init() >= 0;
}

// Placed where Snapshot is complete, as the unique_ptr in the map needs that to delete it.
Vault::~Vault() = default;

// The resolved path is also the map key, so two spellings that resolve to the same path share one
// open snapshot.
std::expected<std::filesystem::path, std::string> Vault::snapshot_file(std::string_view snapshot_path) const {
  if (auto file = util::resolve_inside(data_dir_, std::filesystem::path(snapshot_path))) return *file;
  return std::unexpected(std::string("vault snapshot must be inside the app data folder: ").append(snapshot_path));
}

// The caller must hold mutex_. The pointer is good only until the lock is released, since
// initialize may then replace the snapshot.
std::expected<Vault::Snapshot*, std::string> Vault::open_snapshot(std::string_view snapshot_path) {
  auto file = snapshot_file(snapshot_path);
  if (!file) return std::unexpected(file.error());
  const auto it = snapshots_.find(*file);
  if (it == snapshots_.end())
    return std::unexpected(std::string("vault snapshot is not initialised: ").append(snapshot_path));
  return it->second.get();
}

VaultStatus Vault::initialize(std::string_view snapshot_path, std::string_view password) {
  if (!sodium_ready_) return std::unexpected("vault is unavailable: libsodium could not be initialised");
  auto file = snapshot_file(snapshot_path);
  if (!file) return std::unexpected(file.error());
  // The key is derived before the lock is taken, so other calls are not held up by it; key_fn_ may
  // therefore run on several threads at once.
  auto key = derive_key(key_fn_, password);
  if (!key) return std::unexpected(key.error());
  std::lock_guard lock(mutex_);
  auto& slot = snapshots_[*file];
  // Same key as the open snapshot: keep it with its unsaved changes. sodium_memcmp takes the same
  // time wherever the keys differ. With another key the file is read again and decides whether
  // that key fits.
  if (slot && sodium_memcmp(slot->key.get(), key->get(), kKeyBytes) == 0) return {};
  auto clients = read_snapshot(*file, key->get());
  if (!clients) {
    // operator[] above made an empty entry; left in place, open_snapshot would find it and hand
    // out a null pointer. A snapshot that was open before stays open.
    if (!slot) snapshots_.erase(*file);
    return std::unexpected(clients.error());
  }
  slot = std::make_unique<Snapshot>(Snapshot{*file, std::move(*key), std::move(*clients)});
  return {};
}

VaultStatus Vault::load_client(std::string_view snapshot_path, std::string_view client) {
  std::lock_guard lock(mutex_);
  if (auto store = client_store(open_snapshot(snapshot_path), client); !store) return std::unexpected(store.error());
  return {};
}

VaultStatus Vault::create_client(std::string_view snapshot_path, std::string_view client) {
  std::lock_guard lock(mutex_);
  auto snapshot = open_snapshot(snapshot_path);
  if (!snapshot) return std::unexpected(snapshot.error());
  (*snapshot)->clients.try_emplace(std::string(client));
  return {};
}

// Copies the bytes out, because the stored ones may change as soon as the lock is gone. The outer
// error means no such snapshot or client, the inner nullopt no such record.
std::expected<std::optional<Bytes>, std::string> Vault::get_store_record(std::string_view snapshot_path,
                                                                         std::string_view client,
                                                                         std::string_view key) {
  std::lock_guard lock(mutex_);
  auto store = client_store(open_snapshot(snapshot_path), client);
  if (!store) return std::unexpected(store.error());
  const auto it = (*store)->find(key);
  if (it == (*store)->end()) return std::optional<Bytes>{};
  return std::optional<Bytes>(Bytes(it->second.begin(), it->second.end()));
}

VaultStatus Vault::save_store_record(std::string_view snapshot_path, std::string_view client, std::string_view key,
                                     std::span<const std::uint8_t> value) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // Lengths are stored in 32 bits; a value of 4294967296 bytes would be recorded with length 0.
  if (value.size() > kMax || key.size() > kMax)
    return std::unexpected("vault record is too large");
  std::lock_guard lock(mutex_);
  auto store = client_store(open_snapshot(snapshot_path), client);
  if (!store) return std::unexpected(store.error());
  (**store)[std::string(key)] = SecretBytes(value.begin(), value.end());
  return {};
}

std::expected<std::optional<Bytes>, std::string> Vault::remove_store_record(std::string_view snapshot_path,
                                                                            std::string_view client,
                                                                            std::string_view key) {
  std::lock_guard lock(mutex_);
  auto store = client_store(open_snapshot(snapshot_path), client);
  if (!store) return std::unexpected(store.error());
  const auto it = (*store)->find(key);
  if (it == (*store)->end()) return std::optional<Bytes>{};
  // Copied before the erase, which destroys the stored bytes.
  Bytes removed(it->second.begin(), it->second.end());
  (*store)->erase(it);
  return std::optional<Bytes>(std::move(removed));
}

VaultStatus Vault::save(std::string_view snapshot_path) {
  // Held through the write, so a later save can never be overtaken by an earlier one.
  std::lock_guard lock(mutex_);
  auto snapshot = open_snapshot(snapshot_path);
  if (!snapshot) return std::unexpected(snapshot.error());
  const SecretBytes plain = serialize((*snapshot)->clients);
  std::string sealed(kHeaderBytes + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  std::memcpy(out, kMagic.data(), kMagic.size());
  // A nonce must not repeat under one key, and the key stays the same from save to save. 24 random
  // bytes make a repeat practically impossible without keeping a counter.
  randombytes_buf(out + kMagic.size(), crypto_secretbox_NONCEBYTES);
  // Writes the tag and then the ciphertext right after the header, the order read_snapshot
  // expects.
  crypto_secretbox_easy(out + kHeaderBytes, plain.data(), plain.size(), out + kMagic.size(), (*snapshot)->key.get());
  if (auto saved = util::save_atomic((*snapshot)->file, sealed, kSnapshotPerms); !saved)
    return std::unexpected("vault snapshot could not be saved: " + saved.error());
  return {};
}

}  // namespace kavo::platform::posix
