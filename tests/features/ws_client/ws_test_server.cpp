#include "ws_test_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace kavo::ws_client::test {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Makes each awaited operation yield a tuple that starts with the error code, so a failed read or
// write is tested as a value and does not throw.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

struct SendOp {
  enum class Kind { Whole, Fragmented, Ping };
  Kind kind = Kind::Whole;
  bool text = true;
  std::vector<std::string> parts;
};

using Sender = std::function<asio::awaitable<bool>(SendOp)>;

enum class Mode { Accept, Refuse, Stall };

// Takes the op by value so the coroutine frame owns the bytes its buffers point to while a write
// is suspended.
template <class Ws>
asio::awaitable<bool> send_op(Ws& ws, SendOp op) {
  if (op.kind == SendOp::Kind::Ping) {
    const websocket::ping_data payload;
    auto [ec] = co_await ws.async_ping(payload, kNoThrow);
    co_return !ec;
  }
  ws.text(op.text);
  if (op.kind == SendOp::Kind::Whole) {
    const asio::const_buffer buffer(op.parts.at(0).data(), op.parts.at(0).size());
    auto [ec, n] = co_await ws.async_write(buffer, kNoThrow);
    co_return !ec;
  }
  // Each part becomes one frame, with fin set on the last: for {"ab", "cd"}, i = 0 sends "ab" with
  // fin false and i = 1 sends "cd" with fin true. An empty list sends nothing and still yields
  // true.
  for (std::size_t i = 0; i < op.parts.size(); ++i) {
    const asio::const_buffer buffer(op.parts[i].data(), op.parts[i].size());
    const bool fin = i + 1 == op.parts.size();
    auto [ec, n] = co_await ws.async_write_some(fin, buffer, kNoThrow);
    if (ec) co_return false;
  }
  co_return true;
}

// Opens once the upgrade has been answered; sends made before that wait for it.
struct Gate {
  // The timer never expires by itself; cancelling it is what wakes the waiting senders.
  explicit Gate(asio::io_context& ctx) : timer(ctx, asio::steady_timer::time_point::max()) {}
  asio::steady_timer timer;
  bool open = false;
};

template <class Ws>
asio::awaitable<bool> send_when_open(Ws& ws, std::shared_ptr<Gate> gate, SendOp op) {
  if (!gate->open) {
    // Cancellation is the normal wake-up here, so the error code carries no news. If the upgrade
    // failed, the write that follows reports it.
    auto [ec] = co_await gate->timer.async_wait(kNoThrow);
    (void)ec;
  }
  co_return co_await send_op(ws, std::move(op));
}

// The sender is a by-value parameter, so it lives in this coroutine's frame even if the session is
// erased from the live map meanwhile.
asio::awaitable<void> run_send(Sender sender, SendOp op, std::shared_ptr<std::promise<bool>> done) {
  const bool ok = co_await sender(std::move(op));
  done->set_value(ok);
}

void swallow(std::exception_ptr) {}

}  // namespace

struct WsTestServer::Impl {
  asio::io_context ctx;
  // Keeps run() from returning while nothing is pending, as between stop() and start(), so posted
  // work still finds a running thread.
  asio::executor_work_guard<asio::io_context::executor_type> work{ctx.get_executor()};
  std::optional<asio::ssl::context> tls;
  tcp::acceptor acceptor{ctx};
  std::uint16_t port = 0;
  std::thread thread;

  // Io thread only.
  Mode mode = Mode::Accept;
  int refuse_status = 0;
  int next_connection = 0;
  int generation = 0;      // bumped by stop(): connections accepted before it are not served
  bool listening = false;
  std::map<int, std::function<void()>> closers;  // connection -> abrupt close
  std::map<int, Sender> live;                    // session -> its sender

  // Any thread.
  mutable std::mutex mutex;
  std::vector<ReceivedFrame> frames;
  std::vector<UpgradeRequest> requests;
  // Counts up and is never reduced; its value before the increment becomes the session's id.
  int sessions = 0;
  int open_sessions = 0;
  int connections = 0;

  // Runs f on the io thread and waits for its result. Capturing by reference works because the
  // caller's frame is blocked until the promise is set. Calling this from the io thread would
  // deadlock, since the posted handler could not run.
  template <class F>
  auto on_io(F f) -> decltype(f()) {
    using R = decltype(f());
    std::promise<R> done;
    asio::post(ctx, [&] {
      if constexpr (std::is_void_v<R>) {
        f();
        done.set_value();
      } else {
        done.set_value(f());
      }
    });
    return done.get_future().get();
  }

  void listen() {
    acceptor.open(tcp::v4());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    // Port 0 lets the system pick a free port on the first call. The chosen number is stored
    // below, so a later start() binds the same one and clients can reconnect to an unchanged URL.
    acceptor.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    listening = true;
    asio::co_spawn(ctx, accept_loop(), &swallow);
  }

  void stop_listening() {
    boost::system::error_code ec;
    acceptor.close(ec);
    listening = false;
    ++generation;
    drop_all();
  }

  // A connection accepted before a stop is closed before it is served.
  bool still_wanted(int accepted_in) const { return listening && accepted_in == generation; }

  void drop_all() {
    // Closing a socket only makes its pending operations fail; each serving coroutine removes its
    // own entry once it resumes.
    auto all = closers;
    for (auto& [id, close] : all) close();
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kNoThrow);
      if (ec) co_return;
      const int id = next_connection++;
      // Kept by value so a quick stop() and start() cannot revive the connection: accepted in
      // generation 0, it no longer matches generation 1 even though listening is true again.
      const int accepted_in = generation;
      {
        std::lock_guard lock(mutex);
        ++connections;
      }
      if (tls) {
        asio::co_spawn(ctx, serve_tls(std::move(socket), id, accepted_in), &swallow);
      } else {
        asio::co_spawn(ctx, serve_plain(std::move(socket), id, accepted_in), &swallow);
      }
    }
  }

  template <class Ws>
  void track(Ws& ws, int id) {
    // Closes the TCP socket beneath any TLS and WebSocket layers, so the peer sees no close frame.
    // The reference requires the entry to be erased before ws is destroyed, as both serve
    // functions do.
    closers[id] = [&ws] {
      boost::system::error_code ec;
      beast::get_lowest_layer(ws).socket().close(ec);
    };
  }

  asio::awaitable<void> serve_plain(tcp::socket socket, int id, int accepted_in) {
    websocket::stream<beast::tcp_stream> ws(std::move(socket));
    track(ws, id);
    if (still_wanted(accepted_in)) co_await serve(ws, id);
    closers[id]();
    closers.erase(id);
  }

  asio::awaitable<void> serve_tls(tcp::socket socket, int id, int accepted_in) {
    websocket::stream<asio::ssl::stream<beast::tcp_stream>> ws(std::move(socket), *tls);
    track(ws, id);
    if (still_wanted(accepted_in)) {
      auto [ec] = co_await ws.next_layer().async_handshake(asio::ssl::stream_base::server, kNoThrow);
      if (!ec) co_await serve(ws, id);
    }
    closers[id]();
    closers.erase(id);
  }

  // Reads the upgrade request as ordinary HTTP first, so it can be recorded whatever the mode, and
  // later passes the parsed request to async_accept. Mode is looked at only after the request
  // arrives, so a change also affects connections already open but still silent.
  template <class Ws>
  asio::awaitable<void> serve(Ws& ws, int) {
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    auto [read_ec, n] = co_await http::async_read(ws.next_layer(), buffer, request, kNoThrow);
    if (read_ec) co_return;
    {
      UpgradeRequest seen{std::string(request.target()), {}};
      for (const auto& field : request) {
        std::string name(field.name_string());
        // Names are lowercased so lookups need not care how the client spelled them; the unsigned
        // char parameter keeps tolower defined for bytes above 127.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        seen.headers.emplace_back(std::move(name), std::string(field.value()));
      }
      std::lock_guard lock(mutex);
      requests.push_back(std::move(seen));
    }
    if (mode == Mode::Refuse) {
      http::response<http::string_body> response{static_cast<http::status>(refuse_status), request.version()};
      response.set(http::field::content_type, "text/plain");
      response.body() = "refused";
      response.prepare_payload();
      (void)co_await http::async_write(ws.next_layer(), response, kNoThrow);
      co_return;
    }
    if (mode == Mode::Stall) {
      // Leaves the upgrade unanswered by waiting for another request, which normally ends only
      // when the client gives up or the connection is dropped.
      http::request<http::string_body> never;
      (void)co_await http::async_read(ws.next_layer(), buffer, never, kNoThrow);
      co_return;
    }
    // Counted before the answer goes out, so a client that has connected always sees its session.
    int session = 0;
    {
      std::lock_guard lock(mutex);
      session = sessions++;
      ++open_sessions;
    }
    auto gate = std::make_shared<Gate>(ctx);
    // Registered before the upgrade is answered, so send() can already find this session and wait
    // at its gate.
    live[session] = [&ws, gate](SendOp op) { return send_when_open(ws, gate, std::move(op)); };
    // Without this the stream could split one write into several frames, and the frame boundaries
    // a test asks for would be lost.
    ws.auto_fragment(false);
    ws.read_message_max(256ull << 20);
    auto [accept_ec] = co_await ws.async_accept(request, kNoThrow);
    // Set before the cancel, which wakes only those already waiting; later senders rely on the
    // flag. Both happen on a failed accept too, so no sender is left hanging.
    gate->open = true;
    gate->timer.cancel();
    for (; !accept_ec;) {
      beast::flat_buffer message;
      auto [ec, size] = co_await ws.async_read(message, kNoThrow);
      // Taken after the await and released at the end of each pass, so the mutex is never held
      // while the coroutine is suspended.
      std::lock_guard lock(mutex);
      if (ec) {
        // Only a completed close handshake is recorded as a Close frame; an abrupt disconnect ends
        // the session without one.
        if (ec == websocket::error::closed) frames.push_back({session, ReceivedFrame::Kind::Close, {}});
        break;
      }
      frames.push_back({session, ws.got_text() ? ReceivedFrame::Kind::Text : ReceivedFrame::Kind::Binary,
                        beast::buffers_to_string(message.data())});
    }
    live.erase(session);
    std::lock_guard lock(mutex);
    --open_sessions;
  }

  // Blocks until the write has finished, including any wait for the upgrade, and returns false at
  // once when no session is live.
  bool send(SendOp op) {
    auto done = std::make_shared<std::promise<bool>>();
    auto answer = done->get_future();
    asio::post(ctx, [this, op = std::move(op), done]() mutable {
      if (live.empty()) {
        done->set_value(false);
        return;
      }
      // Session ids only grow, so the last key is the newest live session: with 0 and 2 live, the
      // op goes to 2.
      asio::co_spawn(ctx, run_send(live.rbegin()->second, std::move(op), done), &swallow);
    });
    return answer.get();
  }
};

WsTestServer::WsTestServer(std::optional<TestCertificates> certificates) : impl_(std::make_unique<Impl>()) {
  if (certificates) {
    impl_->tls.emplace(asio::ssl::context::tls_server);
    impl_->tls->use_certificate_chain(asio::buffer(certificates->cert_pem));
    impl_->tls->use_private_key(asio::buffer(certificates->key_pem), asio::ssl::context::pem);
  }
  // Listening before the thread starts means the port is known when the constructor returns.
  impl_->listen();
  impl_->thread = std::thread([impl = impl_.get()] { impl->ctx.run(); });
}

// Every connection is closed, so every coroutine ends and the context runs out of work.
WsTestServer::~WsTestServer() {
  impl_->on_io([impl = impl_.get()] { impl->stop_listening(); });
  // Must follow the stop above, which needs the io thread still running to carry it out.
  impl_->work.reset();
  impl_->thread.join();
}

std::uint16_t WsTestServer::port() const { return impl_->port; }

std::string WsTestServer::url(std::string_view path, std::string_view host) const {
  return std::string(impl_->tls ? "wss://" : "ws://") + std::string(host) + ":" + std::to_string(impl_->port) +
         std::string(path);
}

void WsTestServer::accept_upgrades() {
  impl_->on_io([impl = impl_.get()] { impl->mode = Mode::Accept; });
}

void WsTestServer::refuse_upgrades(int status) {
  impl_->on_io([impl = impl_.get(), status] {
    impl->mode = Mode::Refuse;
    impl->refuse_status = status;
  });
}

void WsTestServer::stall_upgrades() {
  impl_->on_io([impl = impl_.get()] { impl->mode = Mode::Stall; });
}

std::vector<ReceivedFrame> WsTestServer::frames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}

std::vector<UpgradeRequest> WsTestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

int WsTestServer::sessions() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->sessions;
}

int WsTestServer::open_sessions() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->open_sessions;
}

int WsTestServer::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

bool WsTestServer::send_text(std::string text) { return impl_->send({SendOp::Kind::Whole, true, {std::move(text)}}); }

bool WsTestServer::send_binary(std::string bytes) {
  return impl_->send({SendOp::Kind::Whole, false, {std::move(bytes)}});
}

bool WsTestServer::send_fragmented(bool text, std::vector<std::string> fragments) {
  return impl_->send({SendOp::Kind::Fragmented, text, std::move(fragments)});
}

bool WsTestServer::send_ping() { return impl_->send({SendOp::Kind::Ping, true, {}}); }

// The listener stays open, so clients may reconnect at once. Sockets are closed on return, but
// open_sessions() falls only as the coroutines resume.
void WsTestServer::drop_connections() {
  impl_->on_io([impl = impl_.get()] { impl->drop_all(); });
}

void WsTestServer::stop() {
  impl_->on_io([impl = impl_.get()] { impl->stop_listening(); });
}

// Mode, recorded frames and counters carry over from before the stop. The server must be stopped
// first, because the acceptor is opened anew.
void WsTestServer::start() {
  impl_->on_io([impl = impl_.get()] { impl->listen(); });
}

}  // namespace kavo::ws_client::test
