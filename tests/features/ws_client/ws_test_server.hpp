// A real WebSocket server on 127.0.0.1 for the client's tests, plain or over TLS, on a
// thread of its own. It records what it receives, sends on demand, refuses or stalls
// upgrades, and drops its connections or stops listening when told to.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_certificates.hpp"

namespace kavo::ws_client::test {

struct ReceivedFrame {
  enum class Kind { Text, Binary, Close };
  int session = 0;  // which accepted upgrade, from 0
  Kind kind = Kind::Text;
  std::string data;
  bool operator==(const ReceivedFrame&) const = default;
};

struct UpgradeRequest {
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, names lower-cased
};

class WsTestServer {
public:
  // With certificates the server speaks TLS only.
  explicit WsTestServer(std::optional<TestCertificates> tls = std::nullopt);
  ~WsTestServer();
  WsTestServer(const WsTestServer&) = delete;
  WsTestServer& operator=(const WsTestServer&) = delete;

  std::uint16_t port() const;
  // "ws://127.0.0.1:{port}{path}" (wss with TLS); `host` replaces the address.
  std::string url(std::string_view path = "/", std::string_view host = "127.0.0.1") const;

  // How the next opening handshakes are answered.
  void accept_upgrades();
  void refuse_upgrades(int status);  // that status with its reason phrase
  void stall_upgrades();             // the request is read and never answered

  std::vector<ReceivedFrame> frames() const;  // every data frame and Close, in order
  std::vector<UpgradeRequest> requests() const;
  int sessions() const;       // upgrades accepted so far
  int open_sessions() const;  // accepted and not yet ended
  int connections() const;    // TCP connections accepted so far

  // To the newest open session; false when there is none or the write failed.
  bool send_text(std::string text);
  bool send_binary(std::string bytes);
  bool send_fragmented(bool text, std::vector<std::string> fragments);  // one message, one frame each
  bool send_ping();

  // Abrupt end of every connection (no Close frame).
  void drop_connections();
  // Stop listening and drop every connection; start() listens again on the same port.
  void stop();
  void start();

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavo::ws_client::test
