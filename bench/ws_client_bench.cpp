// Captured-audio frames (type 1 + 320 bytes, 10 ms at 16 kHz) to a loopback WebSocket
// server: through WsClient (channel, session task, Beast) and, for comparison, written by
// a plain Beast client straight onto its socket. Both keep Nagle's algorithm on.
#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "features/ws_client/ws_client.hpp"
#include "features/ws_client/ws_credential_store.hpp"
#include "platform/fake/fake_app.hpp"
#include "runtime/runtime.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace kavo;

// 10 ms at 16 kHz is 160 samples, at two bytes each.
constexpr std::size_t kAudioBytes = 320;
constexpr int kFramesPerIteration = 2000;

std::vector<std::uint8_t> audio_frame() {
  // The type comes first as four bytes, high byte first, so a whole frame is 4 + 320 = 324 bytes.
  std::vector<std::uint8_t> f{0, 0, 0, 1};
  for (std::size_t i = 0; i < kAudioBytes; ++i) f.push_back(static_cast<std::uint8_t>(i * 7));
  return f;
}

// Counts the binary frames it receives on every connection.
class CountingServer {
public:
  // Port 0 lets the system choose a free port, which url() and port() read back. The acceptor
  // listens as soon as it is built, so a client may connect before the thread has started. The
  // accept loop is spawned before run(), which would return at once if it had no work.
  CountingServer() : acceptor_(ctx_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    asio::co_spawn(ctx_, accept(), asio::detached);
    thread_ = std::thread([this] { ctx_.run(); });
  }
  ~CountingServer() {
    asio::post(ctx_, [this] {
      boost::system::error_code ec;
      acceptor_.close(ec);
    });
    // Stopping ends run() even while connections are open. The join must come before the members
    // are destroyed, since the thread uses them.
    ctx_.stop();
    thread_.join();
  }

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/bench"; }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  // Woken once, when the count is reached: a wake per frame would bill the server's
  // thread for the waiting one.
  void wait_for(long frames) {
    std::unique_lock lock(mutex_);
    // The target is set under the mutex that guards the count, so the last frame cannot slip in
    // between the check and the sleep. If the count is already there, the predicate is true and
    // nothing waits.
    target_ = frames;
    done_.wait(lock, [&] { return frames_ >= frames; });
  }
  long frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }

private:
  asio::awaitable<void> accept() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      // Each connection gets its own coroutine, and all of them run on the one server thread. The
      // mutex is there for the benchmark's thread, which reads the count.
      asio::co_spawn(ctx_, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    websocket::stream<beast::tcp_stream> ws(std::move(socket));
    auto [ec] = co_await ws.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    beast::flat_buffer buffer;
    for (;;) {
      auto [read_ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
      if (read_ec) co_return;
      // The message's bytes are dropped after each read; otherwise the buffer would grow with
      // every frame.
      buffer.consume(buffer.size());
      std::lock_guard lock(mutex_);
      // The count rises by one at a time, so it equals the target exactly once on its way up.
      if (++frames_ == target_) done_.notify_all();
    }
  }

  // Declared before the acceptor, which is constructed from it and must be destroyed first.
  asio::io_context ctx_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  // A running total over all connections that is never reset, so callers wait for cumulative
  // targets.
  long frames_ = 0;
  long target_ = 0;  // under mutex_
};

// `done` points into the caller's stack frame. It stays valid because wait_for blocks on the
// future until the value has been set.
template <class T>
runtime::Task<void> deliver(runtime::Task<T> task, std::promise<T>* done) {
  done->set_value(co_await std::move(task));
}

template <class T>
T wait_for(runtime::Runtime& rt, runtime::Task<T> task) {
  std::promise<T> done;
  auto answer = done.get_future();
  asio::co_spawn(rt.executor(), deliver<T>(std::move(task), &done), asio::detached);
  return answer.get();
}

runtime::Task<void> send_frames(ws_client::WsClient client, int count) {
  const auto frame = audio_frame();
  for (int i = 0; i < count; ++i) {
    // Each message takes its own copy of the frame, because the send moves the message away.
    ws_client::WsOutbound message{ws_client::WsOutbound::Binary{frame}};
    co_await client.send(std::move(message));
  }
}

void BM_WsClientAudioFrames(benchmark::State& state) {
  CountingServer server;
  platform::fake::FakeApp app({"main"});
  runtime::Runtime rt;
  auto store = std::make_shared<ws_client::WsCredentialStore>();
  auto slot = std::make_shared<ws_client::WsConnectionSlot>();
  // The connect call below is given no address, only the store and the slot, so the credentials
  // must be in the store first.
  store->set({server.url(), "bench", 0});
  auto client = wait_for(rt, ws_client::ws_ensure_connected(app, store, slot));
  if (!client) {
    state.SkipWithError(client.error().text().c_str());
    return;
  }
  long sent = 0;
  for (auto _ : state) {
    // The future is ready once all sends have completed, which does not yet mean the frames have
    // arrived. The wait on the server adds the delivery to the time: the third iteration waits for
    // a total of 6000 frames.
    asio::co_spawn(rt.executor(), send_frames(*client, kFramesPerIteration), asio::use_future).get();
    sent += kFramesPerIteration;
    server.wait_for(sent);
  }
  state.SetItemsProcessed(sent);
  // Counts type and audio, 324 bytes a frame, without the WebSocket headers.
  state.SetBytesProcessed(sent * static_cast<long>(kAudioBytes + 4));
  store->clear();
  asio::co_spawn(rt.executor(), ws_client::close_ws_client(*client), asio::use_future).get();
}
BENCHMARK(BM_WsClientAudioFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainBeastAudioFrames(benchmark::State& state) {
  CountingServer server;
  asio::io_context ctx;
  tcp::resolver resolver(ctx);
  websocket::stream<beast::tcp_stream> ws(ctx);
  // These calls are synchronous, so `ctx` needs no thread running it; the server answers from its
  // own.
  beast::get_lowest_layer(ws).connect(resolver.resolve("127.0.0.1", std::to_string(server.port())));
  ws.handshake("127.0.0.1:" + std::to_string(server.port()), "/bench");
  // A text message must be valid UTF-8, which this pattern is not: byte 133, at i = 19, is a
  // continuation byte right after the plain 126.
  ws.binary(true);
  ws.auto_fragment(false);
  const auto frame = audio_frame();
  long sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kFramesPerIteration; ++i) ws.write(asio::buffer(frame));
    sent += kFramesPerIteration;
    server.wait_for(sent);
  }
  state.SetItemsProcessed(sent);
  state.SetBytesProcessed(sent * static_cast<long>(kAudioBytes + 4));
  boost::system::error_code ec;
  // With the error code passed in, a failed close does not throw out of the benchmark.
  ws.close(websocket::close_code::normal, ec);
}
BENCHMARK(BM_PlainBeastAudioFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
