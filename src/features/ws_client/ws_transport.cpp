// The WebSocket library lives here alone: Beast over TCP for ws, over OpenSSL for wss.
#include "features/ws_client/ws_transport.hpp"

#include <netdb.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "features/ws_client/ws_frame_guard.hpp"
#include "runtime/spawn.hpp"
#include "util/cat.hpp"
#include "util/diag.hpp"
#include "util/os_error.hpp"

namespace kavo::ws_client {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using beast::error_code;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
// At most this much of written frames waits for the next system call.
constexpr std::size_t kHoldBackBytes = 64 * 1024;

// Client frames are masked with keys from the system's strong random source, drawn in
// blocks; an empty key means the source failed.
class MaskKeys {
public:
  std::optional<std::array<std::uint8_t, 4>> next() {
    if (used_ == block_.size()) {
      if (::RAND_bytes(block_.data(), static_cast<int>(block_.size())) != 1) return std::nullopt;
      used_ = 0;
    }
    std::array<std::uint8_t, 4> key;
    std::memcpy(key.data(), block_.data() + used_, key.size());
    used_ += key.size();
    return key;
  }

private:
  std::array<std::uint8_t, 1024> block_{};
  std::size_t used_ = block_.size();
};

// The size of a masked client frame with `payload` bytes.
constexpr std::size_t masked_frame_size(std::size_t payload) {
  return payload + 4 + (payload < 126 ? 2 : payload <= 0xFFFF ? 4 : 10);
}

// The next layer of the WebSocket. Reads: every byte passes through, and a read fails once
// the server has sent a frame over the size limit (watched from the end of the handshake
// on). Writes: a held frame is framed straight into a buffer (one copy, masked on the way);
// the next asynchronous write sends that buffer and its own bytes together, so frames
// written back to back leave in one system call. The WebSocket library runs one
// asynchronous write at a time, its own replies (pong, close) included, so the buffer is
// never sent twice at once.
template <class Next>
class FrameLimited {
public:
  using executor_type = typename Next::executor_type;
  using next_layer_type = Next;

  template <class... Args>
  explicit FrameLimited(Args&&... args) : next_(std::forward<Args>(args)...) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  Next& next_layer() noexcept { return next_; }
  const Next& next_layer() const noexcept { return next_; }

  void arm() { armed_ = true; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return asio::async_compose<Token, void(error_code, std::size_t)>(ReadOp<Buffers>{*this, buffers},
                                                                      token, next_);
  }

  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    if (pending_.empty()) return next_.async_write_some(buffers, std::forward<Token>(token));
    return asio::async_compose<Token, void(error_code, std::size_t)>(FlushOp{*this, append(buffers)}, token, next_);
  }

  // One whole unfragmented message as a masked client frame, held back until the next
  // asynchronous write.
  void hold_frame(bool text, std::string_view payload, const std::array<std::uint8_t, 4>& key) {
    std::array<std::uint8_t, 14> head{};
    std::size_t head_size = 2;
    head[0] = 0x80 | (text ? 0x1 : 0x2);  // FIN, opcode
    const std::uint64_t n = payload.size();
    if (n < 126) {
      head[1] = static_cast<std::uint8_t>(0x80 | n);
    } else if (n <= 0xFFFF) {
      head[1] = 0x80 | 126;
      head[2] = static_cast<std::uint8_t>(n >> 8);
      head[3] = static_cast<std::uint8_t>(n);
      head_size = 4;
    } else {
      head[1] = 0x80 | 127;
      for (int i = 0; i < 8; ++i) head[2 + i] = static_cast<std::uint8_t>(n >> (56 - 8 * i));
      head_size = 10;
    }
    std::memcpy(head.data() + head_size, key.data(), key.size());
    head_size += key.size();
    pending_.insert(pending_.end(), head.data(), head.data() + head_size);
    const std::size_t at = pending_.size();
    const auto* p = reinterpret_cast<const std::uint8_t*>(payload.data());
    pending_.insert(pending_.end(), p, p + payload.size());
    // 32 bytes at a time with the key repeated, then the rest byte by byte.
    std::uint8_t* out = pending_.data() + at;
    std::uint64_t key8 = 0;
    for (int i = 0; i < 8; ++i) reinterpret_cast<std::uint8_t*>(&key8)[i] = key[i % 4];
    std::size_t i = 0;
    for (; i + 32 <= payload.size(); i += 32) {
      std::uint64_t w[4];
      std::memcpy(w, out + i, sizeof w);
      for (auto& x : w) x ^= key8;
      std::memcpy(out + i, w, sizeof w);
    }
    for (; i < payload.size(); ++i) out[i] ^= key[i % 4];
  }

  // The WebSocket library's synchronous writes are not used: each would be framed into
  // its own buffer and copied again.
  template <class Buffers>
  std::size_t write_some(const Buffers&, error_code& ec) {
    ec = asio::error::operation_not_supported;
    return 0;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers&) {
    return 0;
  }
  // Reads go through the asynchronous path only.
  template <class Buffers>
  std::size_t read_some(const Buffers&, error_code& ec) {
    ec = asio::error::operation_not_supported;
    return 0;
  }
  template <class Buffers>
  std::size_t read_some(const Buffers&) {
    return 0;
  }

  std::size_t held_back() const { return pending_.size(); }

private:
  template <class Buffers>
  std::size_t append(const Buffers& buffers) {
    std::size_t n = 0;
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
      const asio::const_buffer b(*it);
      const auto* p = static_cast<const std::uint8_t*>(b.data());
      pending_.insert(pending_.end(), p, p + b.size());
      n += b.size();
    }
    return n;
  }

  // Sends what was held back followed by the caller's bytes (already appended); answers
  // the caller's byte count.
  struct FlushOp {
    FrameLimited& stream;
    std::size_t own = 0;
    bool started = false;

    template <class Self>
    void operator()(Self& self, error_code ec = {}, std::size_t = 0) {
      if (!started) {
        started = true;
        stream.sending_.swap(stream.pending_);
        asio::async_write(stream.next_, asio::buffer(stream.sending_), std::move(self));
        return;
      }
      stream.sending_.clear();
      self.complete(ec, ec ? 0 : own);
    }
  };


  template <class Buffers>
  struct ReadOp {
    FrameLimited& stream;
    Buffers buffers;
    bool started = false;

    template <class Self>
    void operator()(Self& self, error_code ec = {}, std::size_t n = 0) {
      if (!started) {
        started = true;
        stream.next_.async_read_some(buffers, std::move(self));
        return;
      }
      std::size_t left = n;
      for (auto it = asio::buffer_sequence_begin(buffers); left > 0 && it != asio::buffer_sequence_end(buffers);
           ++it) {
        const asio::const_buffer b(*it);
        const std::size_t take = std::min(left, b.size());
        stream.guard_.feed({static_cast<const std::uint8_t*>(b.data()), take});
        left -= take;
      }
      if (!ec && stream.armed_ && stream.guard_.over_limit()) ec = asio::error::message_size;
      self.complete(ec, n);
    }
  };

  Next next_;
  WsFrameGuard guard_{kMaxFrameBytes};
  bool armed_ = false;
  std::vector<std::uint8_t> pending_;  // written, not yet sent
  std::vector<std::uint8_t> sending_;  // under way with the current flush
};

template <class Next>
void teardown(beast::role_type role, FrameLimited<Next>& stream, error_code& ec) {
  using beast::websocket::teardown;
  teardown(role, stream.next_layer(), ec);
}

template <class Next, class Handler>
void async_teardown(beast::role_type role, FrameLimited<Next>& stream, Handler&& handler) {
  using beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

using PlainWs = websocket::stream<FrameLimited<beast::tcp_stream>>;
using TlsWs = websocket::stream<FrameLimited<asio::ssl::stream<beast::tcp_stream>>>;

using Failure = WsConnectFailure;
using Kind = WsConnectFailure::Kind;

Failure io_failure(std::string text) { return {Kind::Io, "IO error: " + std::move(text)}; }

// The system's wording of a failed lookup, as getaddrinfo names it.
std::string resolve_text(const error_code& ec) {
  namespace err = asio::error;
  if (ec == err::host_not_found) return ::gai_strerror(EAI_NONAME);
  if (ec == err::host_not_found_try_again) return ::gai_strerror(EAI_AGAIN);
  if (ec == err::no_data) return ::gai_strerror(EAI_NODATA);
  if (ec == err::no_recovery) return ::gai_strerror(EAI_FAIL);
  if (ec == err::service_not_found) return ::gai_strerror(EAI_SERVICE);
  if (ec.category() == boost::system::system_category()) return util::os_error_text(ec.value());
  return ec.message();
}

// A failure of TCP, TLS or the opening handshake in the client's wording.
Failure step_failure(const error_code& ec) {
  if (ec == beast::error::timeout) return io_failure(util::os_error_text(ETIMEDOUT));
  if (ec.category() == asio::error::get_ssl_category() || ec.category() == asio::ssl::error::get_stream_category())
    return {Kind::Other, "TLS error: " + ec.message()};
  if (ec == http::error::end_of_stream || ec == asio::error::eof)
    return {Kind::Other, "WebSocket protocol error: Handshake not finished"};
  if (ec.category() == http::make_error_code(http::error::bad_version).category())
    return {Kind::Other, "HTTP format error: " + ec.message()};
  if (ec.category() == websocket::make_error_code(websocket::error::closed).category())
    return {Kind::Other, "WebSocket protocol error: " + ec.message()};
  if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category())
    return io_failure(util::os_error_text(ec.value()));
  return io_failure(ec.message());
}

// A refused upgrade: the status code and its reason phrase.
Failure refused(const http::response<http::string_body>& response) {
  const unsigned code = response.result_int();
  std::string reason(http::obsolete_reason(static_cast<http::status>(code)));
  if (reason == "<unknown-status>") reason = "<unknown status code>";
  return {code == 401 ? Kind::Http401 : Kind::Http, "HTTP error: " + std::to_string(code) + " " + reason};
}

// Name resolution and a TCP connect to each address in turn; the last error when all refuse.
asio::awaitable<std::optional<Failure>> connect_tcp(beast::tcp_stream& tcp_stream, const WsRequestTarget& target) {
  const auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  const std::string service = std::to_string(target.port);
  auto [resolve_ec, results] =
      co_await resolver.async_resolve(target.host, service, tcp::resolver::numeric_service, kNoThrow);
  if (resolve_ec) co_return io_failure(resolve_text(resolve_ec));
  if (results.empty()) co_return io_failure("could not resolve to any address");
  auto [connect_ec, endpoint] = co_await tcp_stream.async_connect(results, kNoThrow);
  (void)endpoint;
  if (connect_ec) co_return step_failure(connect_ec);
  co_return std::nullopt;
}

template <class Ws>
void apply_session_options(Ws& ws, std::chrono::milliseconds close_limit) {
  ws.read_message_max(kMaxMessageBytes);
  ws.auto_fragment(false);  // one frame per message
  // No idle limit and no pings of our own; the limit applies to the closing handshake only.
  websocket::stream_base::timeout timeout{};
  timeout.handshake_timeout = close_limit;
  timeout.idle_timeout = websocket::stream_base::none();
  timeout.keep_alive_pings = false;
  ws.set_option(timeout);
}

template <class Ws>
asio::awaitable<std::optional<Failure>> ws_handshake(Ws& ws, const WsRequestTarget& target) {
  http::response<http::string_body> response;
  auto [ec] = co_await ws.async_handshake(response, target.host_header, target.target, kNoThrow);
  if (ec == websocket::error::upgrade_declined) co_return refused(response);
  if (ec) co_return step_failure(ec);
  co_return std::nullopt;
}

// An open connection and what it needs while it lives (the TLS context).
template <class Ws>
class BeastConnection final : public WsConnection {
public:
  template <class... Args>
  explicit BeastConnection(std::shared_ptr<asio::ssl::context> tls, Args&&... args)
      : tls_(std::move(tls)), ws_(std::forward<Args>(args)...) {}

  Ws& ws() { return ws_; }

  runtime::Task<std::optional<WsMessage>> read() override {
    buffer_.clear();
    auto [ec, n] = co_await ws_.async_read(buffer_, kNoThrow);
    (void)n;
    if (ec == websocket::error::message_too_big || ec == asio::error::message_size)
      util::diag(util::cat("[WsClient] inbound message over ", kMaxMessageBytes, " bytes — session ended"));
    if (ec) co_return std::nullopt;
    WsMessage message{ws_.got_text(), beast::buffers_to_string(buffer_.data())};
    buffer_.clear();
    co_return message;
  }

  bool hold(bool text, std::string_view bytes) override {
    auto& next = ws_.next_layer();
    if (!ws_.is_open() || next.held_back() + masked_frame_size(bytes.size()) > kHoldBackBytes) return false;
    const auto key = keys_.next();
    if (!key) return false;
    next.hold_frame(text, bytes, *key);
    return true;
  }

  runtime::Task<bool> write(bool text, std::string_view bytes) override {
    ws_.text(text);
    const asio::const_buffer buffer(bytes.data(), bytes.size());
    auto [ec, n] = co_await ws_.async_write(buffer, kNoThrow);
    (void)n;
    co_return !ec;
  }

  runtime::Task<void> close() override {
    const websocket::close_reason no_code(websocket::close_code::none);
    auto [ec] = co_await ws_.async_close(no_code, kNoThrow);
    (void)ec;
  }

private:
  std::shared_ptr<asio::ssl::context> tls_;  // before the stream: outlives it
  Ws ws_;
  beast::flat_buffer buffer_;
  MaskKeys keys_;
};

using Connected = std::expected<std::unique_ptr<WsConnection>, Failure>;

asio::awaitable<Connected> connect_plain(WsRequestTarget target, std::chrono::milliseconds deadline,
                                         std::chrono::milliseconds close_limit) {
  const auto executor = co_await asio::this_coro::executor;
  auto connection = std::make_unique<BeastConnection<PlainWs>>(nullptr, executor);
  auto& ws = connection->ws();
  auto& tcp_stream = ws.next_layer().next_layer();
  tcp_stream.expires_after(deadline);  // a backstop: the caller's deadline answers first
  if (auto failed = co_await connect_tcp(tcp_stream, target)) co_return std::unexpected(std::move(*failed));
  if (auto failed = co_await ws_handshake(ws, target)) co_return std::unexpected(std::move(*failed));
  tcp_stream.expires_never();
  ws.next_layer().arm();
  apply_session_options(ws, close_limit);
  co_return connection;
}

asio::awaitable<Connected> connect_tls(WsRequestTarget target, std::chrono::milliseconds deadline,
                                       std::chrono::milliseconds close_limit) {
  auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  error_code ec;
  context->set_default_verify_paths(ec);  // the system trust store (SSL_CERT_FILE / SSL_CERT_DIR honoured)
  context->set_verify_mode(asio::ssl::verify_peer);
  const auto executor = co_await asio::this_coro::executor;
  auto connection = std::make_unique<BeastConnection<TlsWs>>(context, executor, *context);
  auto& ws = connection->ws();
  auto& tls_stream = ws.next_layer().next_layer();
  auto& tcp_stream = tls_stream.next_layer();
  tls_stream.set_verify_callback(asio::ssl::host_name_verification(target.host));
  if (!is_ip_literal(target.host) && !::SSL_set_tlsext_host_name(tls_stream.native_handle(), target.host.c_str()))
    co_return std::unexpected(Failure{Kind::Other, "TLS error: invalid server name"});
  tcp_stream.expires_after(deadline);
  if (auto failed = co_await connect_tcp(tcp_stream, target)) co_return std::unexpected(std::move(*failed));
  auto [tls_ec] = co_await tls_stream.async_handshake(asio::ssl::stream_base::client, kNoThrow);
  if (tls_ec) co_return std::unexpected(step_failure(tls_ec));
  if (auto failed = co_await ws_handshake(ws, target)) co_return std::unexpected(std::move(*failed));
  tcp_stream.expires_never();
  ws.next_layer().arm();
  apply_session_options(ws, close_limit);
  co_return connection;
}

}  // namespace

std::string_view failure_class(WsConnectFailure::Kind kind) {
  switch (kind) {
    case Kind::Io:
      return "io";
    case Kind::Http401:
      return "http_401";
    case Kind::Http:
      return "http";
    case Kind::Other:
      return "other";
  }
  return "other";
}

// The attempt runs as a task of its own: a lookup that ignores cancellation cannot keep
// the caller past the deadline; the abandoned attempt ends in the background.
runtime::Task<Connected> open_ws_connection(WsRequestTarget target, std::chrono::milliseconds deadline,
                                            std::chrono::milliseconds close_limit) {
  const bool tls = target.tls;
  auto attempt = tls ? connect_tls(std::move(target), deadline, close_limit)
                     : connect_plain(std::move(target), deadline, close_limit);
  const auto executor = co_await asio::this_coro::executor;
  auto handle = runtime::spawn(executor, std::move(attempt));
  auto joined = co_await handle.join_with_timeout(deadline);
  if (!joined) {
    handle.abort();
    co_return std::unexpected(io_failure(util::os_error_text(ETIMEDOUT)));
  }
  if (!*joined) co_return std::unexpected(Failure{Kind::Other, std::move(joined->error())});
  co_return std::move(**joined);
}

}  // namespace kavo::ws_client
