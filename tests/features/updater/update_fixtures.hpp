// What the updater tests build at run time: a minisign key pair with its public-key and
// signature files (libsodium), and small ustar archives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::updater::test {

class TestSigner {
public:
  TestSigner();  // a fresh key pair and key id

  // The public-key file's text, and the base64 of it (the build setting's form).
  std::string public_key_file() const;
  std::string public_key_setting() const;
  // The signature file of `data` ("ED": over its BLAKE2b-512 hash; else "Ed": over the data).
  std::string signature_file(std::string_view data, bool prehashed = true,
                             std::string_view trusted_comment = "timestamp:1765000000\tfile:kavomate.tar") const;
  // The base64 of that file (the manifest's form).
  std::string signature_setting(std::string_view data, bool prehashed = true) const;
  // The manifest's form of a signature whose trusted comment vouches for `version`.
  std::string signed_for(std::string_view data, std::string_view version, bool prehashed = true) const;

  std::array<std::uint8_t, 8> key_id{};

private:
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

struct TarEntry {
  std::string path;
  std::string data;
  char type = '0';      // '0' file, '5' folder, '2' link...
  unsigned mode = 0644;
  std::string prefix;   // the ustar prefix field
};

// The archive with its two zero end blocks.
std::string make_tar(const std::vector<TarEntry>& entries);

}  // namespace kavo::updater::test
