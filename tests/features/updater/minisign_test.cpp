/*
 * Checks the reading of minisign keys and signatures and the verification of data against them. A
 * TestSigner produces the key and signature texts, the parsers turn them into values, and
 * verify_signature brings key, signature and data together. The refusal tests start from good
 * input and alter it piece by piece, which ties each failure to its cause.
 */
#include "features/updater/minisign.hpp"

#include <gtest/gtest.h>

#include <span>

#include "update_fixtures.hpp"
#include "util/base64.hpp"

namespace kavo::updater {
namespace {

using test::TestSigner;

// The span borrows the characters, so the string behind it has to outlive its use.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Minisign, AGoodSignatureVerifiesInBothForms) {
  const TestSigner signer;
  const std::string data = "package bytes\n";
  auto key = parse_public_key(signer.public_key_setting());
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(key->key_id, signer.key_id);
  // Minisign has two forms: the prehashed one signs a BLAKE2b hash of the data, the older one
  // signs the data itself. The parsed signature has to record which, because verification differs.
  for (bool prehashed : {true, false}) {
    auto sig = parse_signature(signer.signature_setting(data, prehashed));
    ASSERT_TRUE(sig.has_value()) << sig.error();
    EXPECT_EQ(sig->prehashed, prehashed);
    EXPECT_EQ(sig->trusted_comment, "timestamp:1765000000\tfile:kavomate.tar");
    auto ok = verify_signature(*key, *sig, bytes(data));
    EXPECT_TRUE(ok.has_value()) << ok.error();
  }
}

TEST(Minisign, RefusesChangedDataAnotherKeyAndAChangedComment) {
  const TestSigner signer;
  // The second signer must have a key and key id of its own; otherwise the checks with other_key
  // would show nothing.
  const TestSigner other;
  const std::string data = "package bytes\n";
  const auto key = parse_public_key(signer.public_key_setting()).value();
  const auto sig = parse_signature(signer.signature_setting(data)).value();

  EXPECT_EQ(verify_signature(key, sig, bytes("package bytez\n")).error(), "signature does not match the update");
  // The first 5 bytes are unchanged data, so this covers a file cut short as opposed to one
  // altered.
  EXPECT_EQ(verify_signature(key, sig, bytes(std::string_view(data).substr(0, 5))).error(),
            "signature does not match the update");

  const auto other_key = parse_public_key(other.public_key_setting()).value();
  // A different key id gets its own message, which tells a wrong key apart from damaged data.
  EXPECT_NE(verify_signature(other_key, sig, bytes(data)).error().find("not with the update key"), std::string::npos);
  // The same key id on another key still fails on the signature itself.
  auto forged = other_key;
  // With the id copied over, the id check passes and the signature check itself is reached.
  forged.key_id = key.key_id;
  EXPECT_EQ(verify_signature(forged, sig, bytes(data)).error(), "signature does not match the update");

  auto changed = sig;
  // The data and its signature are untouched here. The comment is covered by a second, global
  // signature, so one added character is enough to be refused.
  changed.trusted_comment += "x";
  EXPECT_EQ(verify_signature(key, changed, bytes(data)).error(), "signature's trusted comment does not match");
}

TEST(Minisign, RefusesMalformedKeyAndSignatureFiles) {
  const TestSigner signer;
  const std::string good_sig = signer.signature_file("x");
  const std::string good_key = signer.public_key_file();
  // Returns line n of a file, counted from 0. Past the last newline find gives npos, and adding 1
  // wraps to 0, back to the start of the text, so n has to name an existing line.
  const auto line = [](const std::string& file, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = file.find('\n', at) + 1;
    return file.substr(at, file.find('\n', at) - at);
  };
  const std::string key_line = line(good_key, 1);
  const std::string sig_line = line(good_sig, 1);
  const std::string global_line = line(good_sig, 3);

  // A key is 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key. The row of 42 "x"
  // therefore has the right length and fails on its first two bytes alone.
  const std::string bad_keys[] = {
      "",
      key_line + "\n",                                              // no comment line
      "untrusted comment: k\n",                                     // no key line
      "untrusted comment: k\n" + key_line.substr(4) + "\n",         // wrong length / base64
      "untrusted comment: k\n" + util::base64_encode(std::string(42, 'x')) + "\n",  // not "Ed"
      "untrusted comment: k\n" + key_line + "\nextra\n",
  };
  for (const auto& text : bad_keys) EXPECT_FALSE(parse_public_key_file(text).has_value()) << text;
  EXPECT_FALSE(parse_public_key("not base64!").has_value());
  EXPECT_TRUE(parse_public_key_file(good_key).has_value());

  // A signature line holds 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the
  // signature. The row of 74 "x" again gets past the length and fails on the algorithm.
  const std::string bad_sigs[] = {
      "",
      "untrusted comment: s\n" + sig_line + "\n",
      "untrusted comment: s\n" + sig_line + "\ncomment: t\n" + global_line + "\n",
      "untrusted comment: s\n" + sig_line.substr(0, 20) + "\ntrusted comment: t\n" + global_line + "\n",
      "untrusted comment: s\n" + util::base64_encode(std::string(74, 'x')) + "\ntrusted comment: t\n" + global_line + "\n",
      "untrusted comment: s\n" + sig_line + "\ntrusted comment: t\n" + global_line.substr(0, 8) + "\n",
  };
  for (const auto& text : bad_sigs) EXPECT_FALSE(parse_signature_file(text).has_value()) << text;
  EXPECT_FALSE(parse_signature("").has_value());
  // CRLF line ends are read as well.
  std::string crlf;
  for (char c : good_sig) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(parse_signature_file(crlf).has_value());
}

TEST(Minisign, KeyIdsPrintAsMinisignDoes) {
  KeyId id{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  // The id is printed as a little-endian number in upper-case hex, so the last byte, 0xEF, comes
  // first.
  EXPECT_EQ(key_id_text(id), "EFCDAB8967452301");
}

TEST(Minisign, TrustedCommentFieldsAreFoundByTheirWholeName) {
  struct Case {
    std::string_view comment;
    std::optional<std::string_view> version;
  };
  // A name counts only at the start of a field, and fields end at a tab or a space.
  // "file:version:9.9.9" is thus a field called "file". "version:" is present with an empty value,
  // which differs from absent.
  const Case cases[] = {
      {"timestamp:1765000000\tfile:kavomate.tar\tversion:1.4.0", "1.4.0"},
      {"version:2.0.0-rc.1 timestamp:1", "2.0.0-rc.1"},
      {"timestamp:1765000000\tfile:version:9.9.9", std::nullopt},
      {"subversion:9.9.9\tversions:9.9.9", std::nullopt},
      {"version:", ""},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(trusted_field(c.comment, "version"), c.version) << c.comment;
}

}  // namespace
}  // namespace kavo::updater
