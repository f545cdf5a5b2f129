/*
 * Parses minisign keys and signatures and verifies data against them with libsodium. The base64
 * entry points undo the outer encoding and hand the text to the file parsers, which check line
 * counts, prefixes and decoded lengths before copying bytes into the fixed-size arrays.
 * Verification works on the parsed structs alone: verify_signature checks the data and then
 * finishes with verify_trusted_comment, which can also be called by itself.
 */
#include "features/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "util/base64.hpp"

namespace kavo::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

std::string_view trim(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The lines of a small text file; a "\r" before "\n" is dropped, a final newline ends the last line.
std::vector<std::string_view> lines_of(std::string_view file) {
  // The lines are views into `file`, which must outlive them. "a\nb" and "a\nb\n" both give two
  // lines, but "a\n\n" gives "a" and an empty one, so an extra blank line at the end changes the
  // count that the parsers test.
  std::vector<std::string_view> out;
  while (!file.empty()) {
    const auto nl = file.find('\n');
    std::string_view line = file.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    file.remove_prefix(nl + 1);
  }
  return out;
}

// `what` leads the error text, so a reader can tell a bad key setting from a bad signature.
std::expected<std::string, std::string> decode_text(std::string_view base64, std::string_view what) {
  auto bytes = util::base64_decode(trim(base64));
  if (!bytes) return std::unexpected(std::string(what) + " is not base64: " + bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

// The static runs sodium_init once, at the first call, even with several threads. It returns 1
// when the library was already started elsewhere, hence the test for >= 0.
bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_public_key_file(std::string_view file) {
  const auto lines = lines_of(file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return std::unexpected(std::string("public key: expected an untrusted comment line and a key line"));
  auto bytes = util::base64_decode(lines[1]);
  if (!bytes) return std::unexpected("public key: the key line is not base64: " + bytes.error());
  // 42 is 2 algorithm bytes, 8 of key id and 32 of key; the fixed offsets 2 and 10 below depend on
  // this length.
  if (bytes->size() != 42) return std::unexpected(std::string("public key: the key line has the wrong length"));
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return std::unexpected(std::string("public key: not an Ed25519 key"));
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<MinisignPublicKey, std::string> parse_public_key(std::string_view base64_file) {
  auto file = decode_text(base64_file, "public key");
  if (!file) return std::unexpected(file.error());
  return parse_public_key_file(*file);
}

std::expected<MinisignSignature, std::string> parse_signature_file(std::string_view file) {
  const auto lines = lines_of(file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected(std::string(
        "signature: expected an untrusted comment, a signature, a trusted comment and a global signature"));
  auto sig = util::base64_decode(lines[1]);
  if (!sig) return std::unexpected("signature: the signature line is not base64: " + sig.error());
  // 74 is 2 algorithm bytes, 8 of key id and 64 of signature, which bounds the copies below.
  if (sig->size() != 74) return std::unexpected(std::string("signature: the signature line has the wrong length"));
  MinisignSignature out;
  if ((*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D'))
    return std::unexpected(std::string("signature: unknown signature algorithm"));
  // The case of the second letter decides what verify_signature feeds to the Ed25519 check: the
  // hash for 'D', the data itself for 'd'.
  out.prehashed = (*sig)[1] == 'D';
  std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, out.signature.begin());
  // The text after the prefix is kept as it is, with inner and trailing spaces, because the global
  // signature covers these bytes; trimming them would make the check fail.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = util::base64_decode(lines[3]);
  if (!global) return std::unexpected("signature: the global signature is not base64: " + global.error());
  if (global->size() != 64) return std::unexpected(std::string("signature: the global signature has the wrong length"));
  std::copy_n(global->begin(), 64, out.global_signature.begin());
  return out;
}

std::expected<MinisignSignature, std::string> parse_signature(std::string_view base64_file) {
  auto file = decode_text(base64_file, "signature");
  if (!file) return std::unexpected(file.error());
  return parse_signature_file(*file);
}

std::expected<void, std::string> verify_trusted_comment(const MinisignPublicKey& key,
                                                        const MinisignSignature& signature) {
  if (!sodium_ready()) return std::unexpected(std::string("signature check unavailable: libsodium did not start"));
  // The id only names the key that was meant. Comparing it first gives a mismatch its own message
  // instead of a plain failed check.
  if (signature.key_id != key.key_id)
    return std::unexpected("signature was made with key " + key_id_text(signature.key_id) + ", not with the update key " +
                           key_id_text(key.key_id));
  // Rebuilds the signed bytes: the 64 signature bytes, then the comment. Including the signature
  // ties the comment to it, so a comment taken from another signature file does not verify.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return std::unexpected(std::string("signature's trusted comment does not match"));
  return {};
}

std::expected<void, std::string> verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                  std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return std::unexpected(std::string("signature check unavailable: libsodium did not start"));
  if (signature.key_id != key.key_id)
    return std::unexpected("signature was made with key " + key_id_text(signature.key_id) + ", not with the update key " +
                           key_id_text(key.key_id));
  int rc = 0;
  if (signature.prehashed) {
    // The maximum is 64 bytes, the full BLAKE2b-512 size. The length is an input to BLAKE2b, so a
    // shorter digest would be a different hash and not a prefix of this one.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    rc = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (rc != 0) return std::unexpected(std::string("signature does not match the update"));
  // Success needs both checks, so after it the comment can be relied on as much as the data.
  return verify_trusted_comment(key, signature);
}

// The first matching field wins, and the result is a view into `comment`. The colon must follow
// the name directly, so "file" does not match "filename:x". "file:" gives an empty view, which
// differs from nullopt.
std::optional<std::string_view> trusted_field(std::string_view comment, std::string_view name) {
  while (!comment.empty()) {
    const auto end = comment.find_first_of(" \t");
    const std::string_view field = comment.substr(0, end);
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
      return field.substr(name.size() + 1);
    if (end == std::string_view::npos) break;
    // Drops one separator at a time; two in a row leave an empty field, which matches no name.
    comment.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::string key_id_text(const KeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Walks from the last byte to the first because the id is little-endian: bytes 01 02 03 04 05 06
  // 07 08 print as 0807060504030201.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += kHex[*it >> 4];
    out += kHex[*it & 0xF];
  }
  return out;
}

}  // namespace kavo::updater
