#include "loopback_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <cstdio>
#include <stdexcept>

namespace kavo::speech_models::test {

struct LoopbackHttpServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() {
    if (ctx) SSL_CTX_free(ctx);
  }
};

namespace {

// A self-signed certificate for 127.0.0.1, written to `pem`; the context serves it.
SSL_CTX* make_tls_context(const std::filesystem::path& pem) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("certificate: no key");
  // The field counts from zero, so 2 means X.509 version 3, the version that allows the extensions
  // added below.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Starts an hour in the past, so small clock differences do not make the certificate "not yet
  // valid".
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX v3;
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  // Being marked as a CA lets the same file serve as the client's trust root. The IP entry is what
  // a client compares when it connects by address and not by host name.
  for (auto [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                            std::pair{NID_subject_alt_name, "IP:127.0.0.1"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes after all fields and extensions are set, since the signature covers them.
  X509_sign(cert, key, EVP_sha256());
  FILE* out = std::fopen(pem.c_str(), "w");
  if (!out) throw std::runtime_error("certificate: cannot write");
  PEM_write_X509(out, cert);
  std::fclose(out);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  // The context keeps its own references to the certificate and the key, so ours can be released.
  X509_free(cert);
  EVP_PKEY_free(key);
  return ctx;
}

}  // namespace

ScriptedResponse ok_response(const std::string& body, std::size_t piece) {
  ScriptedResponse r;
  r.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size());
  // `piece` must be at least 1, or the loop would not advance. A body "abcde" with piece 2 becomes
  // "ab", "cd", "e"; an empty body gives no pieces.
  for (std::size_t i = 0; i < body.size(); i += piece) r.pieces.push_back(body.substr(i, piece));
  return r;
}

LoopbackHttpServer::LoopbackHttpServer(std::filesystem::path tls_dir) {
  if (!tls_dir.empty()) {
    tls_ = std::make_unique<Tls>();
    ca_file_ = (tls_dir / "cert.pem").string();
    tls_->ctx = make_tls_context(ca_file_);
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which is read back after binding, so servers running
  // side by side do not collide.
  addr.sin_port = 0;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("loopback server: cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, when the socket and the TLS context that the threads use are ready.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Set before the shutdown, which wakes the blocked accept: the loop then sees the flag and
  // returns. The socket is closed only after the join, so its number cannot be reused while the
  // loop still uses it.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // The threads are taken out under the lock but joined without it, because a connection may
    // still need the mutex to finish.
    threads.swap(connections_);
  }
  for (auto& t : threads) t.join();
}

std::string LoopbackHttpServer::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackHttpServer::ca_file() const { return ca_file_; }

void LoopbackHttpServer::route(const std::string& path, ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

std::vector<std::string> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackHttpServer::serve(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    // A client that rejects the certificate ends here, so its request is not recorded.
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ::close(fd);
      return;
    }
  }
  auto send_all = [&](const std::string& bytes) {
    std::size_t done = 0;
    // One write may take only part of the bytes, so it repeats until all are out or the peer is
    // gone.
    while (done < bytes.size()) {
      const auto left = bytes.size() - done;
      const long n = ssl ? SSL_write(ssl, bytes.data() + done, static_cast<int>(left))
                         : ::send(fd, bytes.data() + done, left, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const long n = ssl ? SSL_read(ssl, buf, sizeof buf) : ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  std::string path;
  if (const auto sp = request.find(' '); sp != std::string::npos)
    path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
  ScriptedResponse response;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(path);
    if (auto it = routes_.find(path); it != routes_.end()) {
      // Copied, so a later `route` call does not change a response that is already being sent.
      response = it->second;
    } else {
      response.head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0";
    }
  }
  if (send_all(response.head + "\r\nConnection: close\r\n\r\n")) {
    // `i` picks the piece and `sent` counts those sent so far. They part when an endless response
    // starts over, so the hold still happens only once, after the very first piece.
    for (std::size_t i = 0, sent = 0; i < response.pieces.size() && !stopping_; ++sent) {
      if (sent > 0 && response.gap.count() > 0) std::this_thread::sleep_for(response.gap);
      if (!send_all(response.pieces[i])) break;
      if (sent == 0 && response.hold.valid()) {
        // Waits in short steps, so that the destructor can end a hold that is never released.
        while (!stopping_ && response.hold.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        }
      }
      if (++i == response.pieces.size() && response.endless) i = 0;
    }
  }
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace kavo::speech_models::test
