/*
 * Checks an encrypted store of byte records that is kept in one snapshot file below a data folder.
 * A Vault opens a snapshot with a password, works on its clients and records in memory, and writes
 * the file only on save(). The key comes from a function given to the constructor, so the tests
 * can choose how a password becomes a key. The fixture gives each test a fresh temporary folder,
 * and reopening with a second Vault shows what really reached the file.
 */
#include "platform/posix/vault.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kavo::platform::posix::Bytes;
using kavo::platform::posix::Vault;

// Reduces a password of any length to the 32 bytes of the key. Equal passwords give equal keys,
// which the tests that reopen a snapshot rely on.
std::array<std::uint8_t, 32> sha256_key(std::span<const std::uint8_t> password) {
  std::array<std::uint8_t, 32> key{};
  crypto_hash_sha256(key.data(), password.data(), password.size());
  return key;
}

// Takes a string_view so that zero bytes inside the text are kept, provided the caller passes the
// length.
Bytes bytes(std::string_view s) { return {s.begin(), s.end()}; }

class VaultTest : public ::testing::Test {
protected:
  // The order of these three matters: each path is built from the member declared before it. The
  // data folder is not created here and is left to the Vault.
  kavo::test::TempDir tmp;
  fs::path data = tmp.path() / "com.kavomate.shell";
  std::string snapshot = (data / "kavo-auth.stronghold").string();

  // A snapshot with one client and one record, saved.
  void make_saved_vault(std::string_view password) {
    // This Vault ends with the function, so tests that open the snapshot later see only what
    // save() wrote.
    Vault v(data, sha256_key);
    ASSERT_TRUE(v.initialize(snapshot, password));
    ASSERT_TRUE(v.create_client(snapshot, "kavo-auth"));
    ASSERT_TRUE(v.save_store_record(snapshot, "kavo-auth", "session_id", bytes("sess_123")));
    ASSERT_TRUE(v.save(snapshot));
  }
};

TEST_F(VaultTest, RecordsSurviveASaveAndReopen) {
  make_saved_vault("pw");
  const auto sealed = kavo::test::read_bytes(snapshot);
  EXPECT_EQ(sealed.find("sess_123"), std::string::npos) << "the file is encrypted";
  EXPECT_EQ(sealed.find("session_id"), std::string::npos);

  Vault v(data, sha256_key);
  ASSERT_TRUE(v.initialize(snapshot, "pw"));
  ASSERT_TRUE(v.load_client(snapshot, "kavo-auth"));
  // A record that does not exist is a successful call with an empty optional, as the next line
  // shows. The outer layer fails only for problems such as an unknown client or an unopened
  // snapshot.
  EXPECT_EQ(v.get_store_record(snapshot, "kavo-auth", "session_id").value(), bytes("sess_123"));
  EXPECT_EQ(v.get_store_record(snapshot, "kavo-auth", "pending_auth_state").value(), std::nullopt);

  // The explicit length keeps the leading zero byte; a plain literal would stop there and give an
  // empty record.
  ASSERT_TRUE(v.save_store_record(snapshot, "kavo-auth", "pending_auth_state", bytes(std::string("\0\xff", 2))));
  // Removing returns the old value. Doing it again succeeds with an empty optional, so callers
  // need not check first.
  EXPECT_EQ(v.remove_store_record(snapshot, "kavo-auth", "session_id").value(), bytes("sess_123"));
  EXPECT_EQ(v.remove_store_record(snapshot, "kavo-auth", "session_id").value(), std::nullopt);
  ASSERT_TRUE(v.save(snapshot));

  Vault again(data, sha256_key);
  ASSERT_TRUE(again.initialize(snapshot, "pw"));
  // load_client() was not called on this object: once the snapshot is open, the clients stored in
  // it can be used directly.
  EXPECT_EQ(again.get_store_record(snapshot, "kavo-auth", "session_id").value(), std::nullopt);
  EXPECT_EQ(again.get_store_record(snapshot, "kavo-auth", "pending_auth_state").value(),
            bytes(std::string("\0\xff", 2)));
}

TEST_F(VaultTest, ANewSnapshotIsReadableByItsOwnerOnly) {
  make_saved_vault("pw");
  const auto perms = std::filesystem::status(snapshot).permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

TEST_F(VaultTest, EachSaveUsesAFreshNonce) {
  make_saved_vault("pw");
  const auto first = kavo::test::read_bytes(snapshot);
  Vault v(data, sha256_key);
  ASSERT_TRUE(v.initialize(snapshot, "pw"));
  ASSERT_TRUE(v.save(snapshot));
  const auto second = kavo::test::read_bytes(snapshot);
  // Password and records are unchanged, so the size stays equal and the bytes can differ only
  // through the new nonce.
  EXPECT_EQ(first.size(), second.size());
  EXPECT_NE(first, second);
}

TEST_F(VaultTest, WrongPasswordIsRefusedAndTheFileIsUntouched) {
  make_saved_vault("pw");
  const auto before = kavo::test::read_bytes(snapshot);
  Vault v(data, sha256_key);
  const auto opened = v.initialize(snapshot, "other");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "vault snapshot could not be opened: wrong password or damaged file");
  // Nothing was opened, so nothing can be written over the file.
  EXPECT_FALSE(v.create_client(snapshot, "kavo-auth"));
  // If a failed open left a snapshot behind in memory, this save would replace the user's records
  // with an empty store.
  EXPECT_FALSE(v.save(snapshot));
  EXPECT_EQ(kavo::test::read_bytes(snapshot), before);
  // The right password still opens it.
  ASSERT_TRUE(v.initialize(snapshot, "pw"));
  // The same object was used for the failed attempt, so a wrong password does not block a later
  // right one.
  EXPECT_EQ(v.get_store_record(snapshot, "kavo-auth", "session_id").value(), bytes("sess_123"));
}

TEST_F(VaultTest, DamagedFilesAreRefusedAndLeftAsTheyAre) {
  make_saved_vault("pw");
  const auto good = kavo::test::read_bytes(snapshot);
  std::string flipped = good;
  // Flips a single bit in the middle, which keeps the length the same and leaves only the content
  // to show the damage.
  flipped[flipped.size() / 2] ^= 0x01;
  // An empty file counts as damaged and not as a new vault; only a file that does not exist may
  // start an empty snapshot.
  const std::vector<std::string> damaged = {
      "", "KAVOVLT1", good.substr(0, good.size() - 1), flipped, "not a vault at all, just text", good + "x",
  };
  for (const auto& content : damaged) {
    // write() takes a path relative to the temporary folder, so the absolute snapshot path is
    // converted first.
    tmp.write(fs::relative(snapshot, tmp.path()), content);
    Vault v(data, sha256_key);
    EXPECT_FALSE(v.initialize(snapshot, "pw")) << content.size();
    EXPECT_FALSE(v.save(snapshot));
    EXPECT_EQ(kavo::test::read_bytes(snapshot), content);
  }
}

TEST_F(VaultTest, SnapshotsOutsideTheDataFolderAreRefused) {
  fs::create_directories(data);
  tmp.write("elsewhere/target", "keep");
  fs::create_symlink(tmp.path() / "elsewhere", data / "link");
  Vault v(data, sha256_key);
  // One entry shares the data folder's path as a text prefix, so a check has to compare whole path
  // components. Others leave the folder through ".." or a symbolic link, and the data folder
  // itself is no valid file name for a snapshot.
  for (const std::string& path : {
           (tmp.path() / "kavo-auth.stronghold").string(),
           (data / "../kavo-auth.stronghold").string(),
           (tmp.path() / "com.kavomate.shell-evil/kavo-auth.stronghold").string(),
           (data / "link/target").string(),
           data.string(),
           std::string("kavo-auth.stronghold"),
           std::string("/etc/passwd"),
       }) {
    const auto opened = v.initialize(path, "pw");
    ASSERT_FALSE(opened) << path;
    EXPECT_TRUE(opened.error().starts_with("vault snapshot must be inside the app data folder")) << opened.error();
    EXPECT_FALSE(v.save(path)) << path;
  }
  EXPECT_EQ(kavo::test::read_bytes(tmp.path() / "elsewhere/target"), "keep");
  // Deeper inside the data folder is fine.
  const auto nested = (data / "vaults/a.stronghold").string();
  ASSERT_TRUE(v.initialize(nested, "pw"));
  // The "vaults" folder does not exist before this, so the Vault has to create it on the way.
  ASSERT_TRUE(v.save(nested));
  EXPECT_TRUE(fs::exists(nested));
}

TEST_F(VaultTest, ClientsMustExistAndSnapshotsMustBeOpen) {
  Vault v(data, sha256_key);
  EXPECT_FALSE(v.get_store_record(snapshot, "kavo-auth", "k"));
  // There is no file yet, so this opens an empty snapshot in memory, and loading a client from it
  // fails until create_client() has made one.
  ASSERT_TRUE(v.initialize(snapshot, "pw"));
  const auto missing = v.load_client(snapshot, "kavo-auth");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "vault client not found: kavo-auth");
  EXPECT_FALSE(v.save_store_record(snapshot, "kavo-auth", "k", bytes("v")));
  ASSERT_TRUE(v.create_client(snapshot, "kavo-auth"));
  ASSERT_TRUE(v.save_store_record(snapshot, "kavo-auth", "k", bytes("v")));
  // Creating an existing client keeps it; opening again with the same password keeps unsaved records.
  ASSERT_TRUE(v.create_client(snapshot, "kavo-auth"));
  ASSERT_TRUE(v.initialize(snapshot, "pw"));
  EXPECT_EQ(v.get_store_record(snapshot, "kavo-auth", "k").value(), bytes("v"));
  EXPECT_FALSE(fs::exists(snapshot)) << "nothing is written before save";
}

TEST_F(VaultTest, TheKeyComesFromTheKeyHook) {
  int calls = 0;
  // Ignores the password for the key itself and hashes a different text, so a file saved with it
  // cannot be opened with a key made from "pw" alone.
  const auto counting = [&](std::span<const std::uint8_t> pw) {
    ++calls;
    EXPECT_EQ(std::string(pw.begin(), pw.end()), "pw");
    return sha256_key(bytes("pw-and-salt"));
  };
  {
    Vault v(data, counting);
    ASSERT_TRUE(v.initialize(snapshot, "pw"));
    ASSERT_TRUE(v.create_client(snapshot, "c"));
    ASSERT_TRUE(v.save(snapshot));
  }
  // Opening and saving both need the key, yet the hook ran once, so the derived key is kept for as
  // long as the snapshot is open.
  EXPECT_EQ(calls, 1);
  Vault plain(data, sha256_key);
  EXPECT_FALSE(plain.initialize(snapshot, "pw"));
  // This hook returns the matching key for every input, so the snapshot opens with any password:
  // the key alone decides, and the password is not compared separately.
  Vault salted(data, [](std::span<const std::uint8_t>) { return sha256_key(bytes("pw-and-salt")); });
  EXPECT_TRUE(salted.initialize(snapshot, "anything"));
}

}  // namespace
