// The minisign public-key, signature and trusted-comment readers, on the file's text and on its base64 form:
// both forms of one file read the same, and a signature that reads is checked against a
// key without trouble (and never passes for a key that did not make it).
#include <array>
#include <string>

#include "features/updater/minisign.hpp"
#include "fuzz/fuzz_check.hpp"
#include "util/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavo::updater;
  const auto text = kavo::fuzz::as_text(data, size);
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string encoded = kavo::util::base64_encode(bytes);

  auto key = parse_public_key_file(text);
  auto key_b64 = parse_public_key(encoded);
  KAVO_FUZZ_CHECK(key.has_value() == key_b64.has_value());
  if (key) KAVO_FUZZ_CHECK(key->key_id == key_b64->key_id && key->key == key_b64->key);
  (void)parse_public_key(text);

  // The fields of a trusted comment: a value is a piece of the comment itself.
  for (const std::string_view name : {"version", "file", "timestamp"}) {
    if (auto value = trusted_field(text, name))
      KAVO_FUZZ_CHECK(value->data() >= text.data() && value->data() + value->size() <= text.data() + text.size());
  }

  auto sig = parse_signature_file(text);
  auto sig_b64 = parse_signature(encoded);
  KAVO_FUZZ_CHECK(sig.has_value() == sig_b64.has_value());
  (void)parse_signature(text);
  if (!sig) return 0;
  KAVO_FUZZ_CHECK(sig->signature == sig_b64->signature && sig->trusted_comment == sig_b64->trusted_comment);
  KAVO_FUZZ_CHECK(key_id_text(sig->key_id).size() == 16);
  MinisignPublicKey other;
  other.key_id = sig->key_id;
  other.key.fill(0x42);
  const std::array<std::uint8_t, 3> file{1, 2, 3};
  KAVO_FUZZ_CHECK(!verify_signature(other, *sig, file).has_value());
  KAVO_FUZZ_CHECK(!verify_trusted_comment(other, *sig).has_value());
  return 0;
}
