/*
 * Builds signed update material in memory. A signer makes its keys once in the constructor, and
 * its methods then wrap raw bytes into minisign text files, with the setting forms adding a second
 * base64 layer around the whole text. The key id drawn in the constructor goes into both the
 * public key and each signature, which is how a reader pairs them. Archives are built apart from
 * signing, so a test first makes the tar string and then signs those exact bytes.
 */
#include "update_fixtures.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "util/base64.hpp"

namespace kavo::updater::test {

namespace {

std::string b64(const std::vector<std::uint8_t>& bytes) { return util::base64_encode(std::span(bytes)); }

void put(std::string& block, std::size_t at, std::string_view value) { block.replace(at, value.size(), value); }

// Writes width - 1 zero-padded octal digits and leaves the field's last byte as the NUL the block
// was filled with: 0644 in a field of 8 becomes 0000644. The value has to fit in those digits.
void put_octal(std::string& block, std::size_t at, std::size_t width, std::uint64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(value));
  put(block, at, std::string_view(buf, width - 1));
}

}  // namespace

TestSigner::TestSigner() {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id.data(), key_id.size());
}

std::string TestSigner::public_key_file() const {
  std::vector<std::uint8_t> bytes = {'E', 'd'};
  bytes.insert(bytes.end(), key_id.begin(), key_id.end());
  bytes.insert(bytes.end(), public_key_.begin(), public_key_.end());
  return "untrusted comment: minisign public key\n" + b64(bytes) + "\n";
}

std::string TestSigner::public_key_setting() const { return util::base64_encode(public_key_file()); }

std::string TestSigner::signature_file(std::string_view data, bool prehashed, std::string_view trusted_comment) const {
  std::array<std::uint8_t, 64> sig{};
  if (prehashed) {
    std::array<std::uint8_t, 64> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                       nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), secret_key_.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         secret_key_.data());
  }
  std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
  line.insert(line.end(), key_id.begin(), key_id.end());
  line.insert(line.end(), sig.begin(), sig.end());
  // The second signature covers the first signature's 64 bytes followed by the trusted comment, so
  // changing either one after signing breaks it.
  std::vector<std::uint8_t> global_input(sig.begin(), sig.end());
  global_input.insert(global_input.end(), trusted_comment.begin(), trusted_comment.end());
  std::vector<std::uint8_t> global(64);
  crypto_sign_detached(global.data(), nullptr, global_input.data(), global_input.size(), secret_key_.data());
  return "untrusted comment: signature from minisign secret key\n" + b64(line) + "\ntrusted comment: " +
         std::string(trusted_comment) + "\n" + b64(global) + "\n";
}

std::string TestSigner::signature_setting(std::string_view data, bool prehashed) const {
  return util::base64_encode(signature_file(data, prehashed));
}

std::string TestSigner::signed_for(std::string_view data, std::string_view version, bool prehashed) const {
  return util::base64_encode(
      signature_file(data, prehashed, "timestamp:1765000000\tfile:kavomate.tar\tversion:" + std::string(version)));
}

std::string make_tar(const std::vector<TarEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    std::string block(512, '\0');
    put(block, 0, e.path.substr(0, 100));
    put_octal(block, 100, 8, e.mode);
    put_octal(block, 108, 8, 1000);
    put_octal(block, 116, 8, 1000);
    put_octal(block, 124, 12, e.type == '0' ? e.data.size() : 0);
    put_octal(block, 136, 12, 1765000000);
    block[156] = e.type;
    // The literal is split so that the digits are not read as part of the \0 escape, and the
    // length 8 is given because the text holds a NUL.
    put(block, 257, std::string_view("ustar\0" "00", 8));
    put(block, 345, e.prefix.substr(0, 155));
    // The checksum counts its own field as eight spaces, so these go in before summing and are
    // then overwritten by six octal digits, a NUL and a space. Changing another field after the
    // sum would make the header invalid.
    put(block, 148, "        ");
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06o", sum);
    put(block, 148, std::string_view(buf, 6));
    block[154] = '\0';
    block[155] = ' ';
    out += block;
    if (e.type == '0') {
      out += e.data;
      // Pads file data to a whole block: 13 bytes get 499 zeros, while 512 bytes or none get no
      // padding because of the outer remainder.
      out.append((512 - e.data.size() % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

}  // namespace kavo::updater::test
