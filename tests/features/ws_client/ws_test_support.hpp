// What the client's tests share: a runtime, a fake app holding the managed store and a
// pipeline record on short timings, waits for tasks, and a live view of the diagnostics.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "features/voice_pipeline/pipeline_state.hpp"
#include "features/ws_client/ws_client.hpp"
#include "features/ws_client/ws_credential_store.hpp"
#include "platform/fake/fake_app.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace kavo::ws_client::test {

using namespace std::chrono_literals;

// Short waits: back-off 20 -> 160 ms, 50 ms for credentials, 3 s to connect.
inline WsTimings fast_timings() {
  WsTimings t;
  t.reconnect_delay = 20ms;
  t.max_reconnect_delay = 160ms;
  t.credential_wait = 50ms;
  t.connect_deadline = 3s;
  return t;
}

template <class T>
runtime::Task<void> deliver(runtime::Task<T> task, std::shared_ptr<std::promise<T>> done) {
  done->set_value(co_await std::move(task));
}

// A task started on the runtime whose result the test thread can wait for.
template <class T>
class Pending {
public:
  Pending(runtime::Runtime& rt, runtime::Task<T> task) : done_(std::make_shared<std::promise<T>>()) {
    result_ = done_->get_future();
    auto body = deliver<T>(std::move(task), done_);
    (void)runtime::spawn(rt.executor(), std::move(body));
  }
  bool ready() const { return result_.wait_for(0s) == std::future_status::ready; }
  // Fails the test (and throws) when there is no result within `limit`.
  T get(std::chrono::milliseconds limit = 30s) {
    if (result_.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "no result within " << limit.count() << " ms";
      throw std::runtime_error("task did not finish");
    }
    return result_.get();
  }

private:
  std::shared_ptr<std::promise<T>> done_;
  std::future<T> result_;
};

template <class T>
T block_on(runtime::Runtime& rt, runtime::Task<T> task) {
  return Pending<T>(rt, std::move(task)).get();
}

// Redirects fd 2 into a file while alive; lines() reads what was written so far.
class DiagCapture {
public:
  DiagCapture() {
    std::fflush(stderr);
    path_ = dir_.path() / "stderr";
    std::FILE* f = std::fopen(path_.c_str(), "w");
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(::fileno(f), STDERR_FILENO);
    std::fclose(f);
  }
  ~DiagCapture() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  DiagCapture(const DiagCapture&) = delete;
  DiagCapture& operator=(const DiagCapture&) = delete;

  std::vector<std::string> lines() const {
    std::ifstream in(path_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::vector<std::string> lines_starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (auto& l : lines())
      if (l.starts_with(prefix)) out.push_back(l);
    return out;
  }

private:
  kavo::test::TempDir dir_;
  std::filesystem::path path_;
  int saved_ = -1;
};

// Sets an environment variable for the life of the object (the previous value comes back).
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

private:
  std::string name_;
  std::optional<std::string> old_;
};

// The managed state as the setup hook registers it, on short timings.
struct ClientFixture : ::testing::Test {
  kavo::test::TempDir dir;
  platform::fake::FakeApp app{{"main", "popup"}, dir.path()};
  runtime::Runtime rt;
  std::shared_ptr<WsCredentialStore> store = std::make_shared<WsCredentialStore>();
  std::shared_ptr<voice_pipeline::PipelineState> pipeline =
      std::make_shared<voice_pipeline::PipelineState>(app, store, fast_timings());

  void SetUp() override {
    app.states().manage(store);
    app.states().manage(pipeline);
  }

  std::shared_ptr<WsConnectionSlot> slot() { return {pipeline, &pipeline->ws_slot}; }

  void set_url(const std::string& url) { store->set({url, "session-1", 1'700'000'000'000}); }

  std::expected<WsClient, WsClientError> connect() {
    return block_on(rt, ws_client::ws_ensure_connected(app, store, slot()));
  }

  std::size_t count(std::string_view event) const { return app.events_named(event).size(); }

  // The payloads of the relayed backend frames, in order, as "event payload".
  std::vector<std::string> relayed() const {
    std::vector<std::string> out;
    for (const auto& e : app.events()) {
      if (e.event == "kavo://ws-control" || e.event == "kavo://tts-chunk")
        out.push_back(e.event + " " + e.payload.get<std::string>());
    }
    return out;
  }
};

}  // namespace kavo::ws_client::test
