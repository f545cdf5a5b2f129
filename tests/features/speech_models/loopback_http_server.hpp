// A loopback HTTP/1.1 server for download tests: one scripted response per path, each
// written as given (head, then body pieces in separate writes), then the connection
// closes. Optionally over TLS with a throw-away self-signed certificate for 127.0.0.1.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavo::speech_models::test {

struct ScriptedResponse {
  std::string head;                 // status line and header lines, CRLF-separated, no blank line
  std::vector<std::string> pieces;  // the body as sent, one write each (may be cut short)
  // When valid, the server waits for it after the first piece (a download held mid-body).
  std::shared_future<void> hold;
  std::chrono::milliseconds gap{0};  // a pause before every piece but the first (a trickle)
  bool endless = false;              // the pieces over and over until the client leaves
};

// "HTTP/1.1 200 OK" with Content-Length of `body` and the body in pieces of `piece` bytes.
ScriptedResponse ok_response(const std::string& body, std::size_t piece = 16 * 1024);

class LoopbackHttpServer {
public:
  // `tls_dir`: where the certificate (cert.pem) is written when TLS is on.
  explicit LoopbackHttpServer(std::filesystem::path tls_dir = {});
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string base_url() const;
  // The certificate to trust (TLS only).
  std::string ca_file() const;
  // Paths without a route answer 404 Not Found with an empty body.
  void route(const std::string& path, ScriptedResponse response);
  // The request paths in arrival order.
  std::vector<std::string> requests() const;

private:
  struct Tls;
  void accept_loop();
  void serve(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::unique_ptr<Tls> tls_;
  std::string ca_file_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, ScriptedResponse> routes_;
  std::vector<std::string> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace kavo::speech_models::test
