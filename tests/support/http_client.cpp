/*
 * Speaks minimal HTTP over plain loopback sockets, one connection per request. The port helpers
 * let a test choose a port for a server and later see that it listens; a request is then sent,
 * read until the connection ends and split into status, text and parsed JSON.
 */
#include "support/http_client.hpp"

namespace kavo::test {

// Binding to port 0 makes the kernel choose, and getsockname reads the choice back. The socket is
// closed again so that the server to be started can bind the port.
int free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

bool accepts_connections(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(s);
  return connected;
}

std::optional<HttpAnswer> http(int port, const std::string& method, const std::string& path, const Json* body,
                               std::chrono::seconds timeout, const std::map<std::string, std::string>& headers) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{static_cast<time_t>(timeout.count()), 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(s);
    return std::nullopt;
  }
  const std::string payload = body ? body->dump() : "";
  // "Connection: close" matters: the read loop below takes the end of the connection as the end of
  // the reply and does not look at Content-Length.
  std::string request =
      method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n";
  if (body) request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  request += "\r\n" + payload;
  ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buf[65536];
  for (ssize_t n; (n = ::recv(s, buf, sizeof buf, 0)) > 0;) response.append(buf, static_cast<std::size_t>(n));
  ::close(s);
  const auto head_end = response.find("\r\n\r\n");
  // In "HTTP/1.1 200 OK" the three status digits are characters 9 to 11, hence the minimum of 12.
  if (head_end == std::string::npos || response.size() < 12) return std::nullopt;
  HttpAnswer answer;
  answer.status = std::stoi(response.substr(9, 3));
  answer.text = response.substr(head_end + 4);
  answer.body = Json::parse(answer.text, nullptr, false);
  return answer;
}

}  // namespace kavo::test
