// Minisign public keys and signatures, and the Ed25519 check of a file against them
// (libsodium). The update key setting is the base64 text of a public-key file; an
// update's signature is the base64 text of a signature file.
//
// Public-key file: "untrusted comment: ..." then base64("Ed" | key id[8] | key[32]).
// Signature file:  "untrusted comment: ...", base64(alg[2] | key id[8] | signature[64]),
//                  "trusted comment: <text>", base64(global signature[64]).
// alg "Ed" signs the file itself, "ED" its BLAKE2b-512 hash; the global signature
// signs signature[64] followed by the trusted comment's text.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavo::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key of a public-key file given as base64 text (surrounding white space ignored).
std::expected<MinisignPublicKey, std::string> parse_public_key(std::string_view base64_file);
// The key of a public-key file's text.
std::expected<MinisignPublicKey, std::string> parse_public_key_file(std::string_view file);

// A signature file given as base64 text (surrounding white space ignored).
std::expected<MinisignSignature, std::string> parse_signature(std::string_view base64_file);
// A signature file's text (lines end in "\n" or "\r\n").
std::expected<MinisignSignature, std::string> parse_signature_file(std::string_view file);

// Checks `data` against the signature and the key: key ids, the file signature and the
// global signature over the trusted comment.
std::expected<void, std::string> verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                  std::span<const std::uint8_t> data);

// Checks only the key id and the global signature, so the trusted comment can be
// believed before the signed file is at hand.
std::expected<void, std::string> verify_trusted_comment(const MinisignPublicKey& key, const MinisignSignature& signature);

// The value of the "name:value" field of a trusted comment (fields apart by tabs or
// spaces, as minisign writes "timestamp:...\tfile:..."), or nullopt.
std::optional<std::string_view> trusted_field(std::string_view comment, std::string_view name);

// The key id as minisign prints it (16 upper-case hex digits of the little-endian number).
std::string key_id_text(const KeyId& id);

}  // namespace kavo::updater
