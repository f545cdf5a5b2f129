// A loopback HTTP peer for fuzz targets whose readers talk to a server: every
// connection's request head is read, the current response bytes are sent as they are,
// and the connection closes. Listens on 127.0.0.1 only; base() is its http address,
// https() the same port for clients that insist on TLS (their handshake fails).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz/fuzz_check.hpp"

namespace kavo::fuzz {

class LoopbackResponder {
public:
  LoopbackResponder() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    KAVO_FUZZ_CHECK(listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    ::listen(listener_, 64) == 0 &&
                    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackResponder() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  LoopbackResponder(const LoopbackResponder&) = delete;
  LoopbackResponder& operator=(const LoopbackResponder&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string https() const { return "https://127.0.0.1:" + std::to_string(port_); }
  void respond(std::string bytes) {
    std::lock_guard lock(mutex_);
    response_ = std::move(bytes);
  }

private:
  // One connection at a time: the clients here make one request after another.
  void serve() {
    for (;;) {
      const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stopping_) return;
        continue;
      }
      timeval tv{2, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string request;
      char buf[4096];
      // A TLS hello (no request line) is answered at once, as a server that speaks no TLS would.
      for (ssize_t n; request.find("\r\n\r\n") == std::string::npos && request.size() < (1u << 16) &&
                      (request.empty() || (request[0] >= 'A' && request[0] <= 'Z')) &&
                      (n = ::recv(c, buf, sizeof buf, 0)) > 0;)
        request.append(buf, static_cast<std::size_t>(n));
      std::string bytes;
      {
        std::lock_guard lock(mutex_);
        bytes = response_;
      }
      for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(c, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::shutdown(c, SHUT_WR);
      ::close(c);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::string response_ = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  std::thread thread_;
};

}  // namespace kavo::fuzz
