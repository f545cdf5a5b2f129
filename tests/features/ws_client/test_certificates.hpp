// Throw-away certificates made at test time: a CA and a server certificate it signed.
#pragma once

#include <string>
#include <vector>

namespace kavo::ws_client::test {

struct TestCertificates {
  std::string ca_pem;
  std::string cert_pem;  // the server's, signed by the CA
  std::string key_pem;   // the server's private key
};

// `names` become the certificate's subject alternative names: IP addresses as IP
// entries, anything else as DNS names.
TestCertificates make_test_certificates(const std::vector<std::string>& names);

}  // namespace kavo::ws_client::test
