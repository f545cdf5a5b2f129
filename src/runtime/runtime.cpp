#include "runtime/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "util/diag.hpp"

namespace kavo::runtime {

namespace {

// io_context whose services can be shut down before it is destroyed, so that
// stop() can drop every pending task while the context object stays valid.
class Context : public asio::io_context {
public:
  explicit Context(int concurrency_hint) : asio::io_context(concurrency_hint) {}
  void shutdown_services() { shutdown(); }
};

void run_worker(Context& ctx) {
  for (;;) {
    try {
      ctx.run();
      return;
    } catch (const std::exception& e) {
      util::diag(std::string("[runtime] handler threw: ") + e.what());
    } catch (...) {
      util::diag("[runtime] handler threw an unknown exception");
    }
  }
}

}  // namespace

struct Runtime::Impl {
  explicit Impl(const RuntimeOptions& options)
      : ctx(static_cast<int>(std::max<std::size_t>(options.worker_threads, 1))),
        blocking(std::max<std::size_t>(options.blocking_threads, 1)) {}

  // Declared first: destroyed last, after the pool whose pending jobs may
  // still hold handlers bound to it.
  Context ctx;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  asio::thread_pool blocking;
  std::vector<std::thread> workers;

  std::mutex stop_mutex;
  bool stop_requested = false;
  std::once_flag joined;  // later callers wait for the first join to end

  bool on_worker() const {
    const auto self = std::this_thread::get_id();
    return std::any_of(workers.begin(), workers.end(),
                       [&](const std::thread& t) { return t.get_id() == self; });
  }
};

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(options)) {
  impl_->work.emplace(impl_->ctx.get_executor());
  const std::size_t n = std::max<std::size_t>(options.worker_threads, 1);
  impl_->workers.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    impl_->workers.emplace_back([ctx = &impl_->ctx] { run_worker(*ctx); });
}

// A worker cannot destroy its own runtime (it would have to join itself).
Runtime::~Runtime() { stop(); }

Executor Runtime::executor() { return asio::make_strand(impl_->ctx.get_executor()); }

Executor Runtime::blocking_executor() { return impl_->blocking.get_executor(); }

void Runtime::stop() {
  {
    std::lock_guard lock(impl_->stop_mutex);
    if (!impl_->stop_requested) {
      impl_->stop_requested = true;
      impl_->work.reset();
      impl_->ctx.stop();
      impl_->blocking.stop();
    }
  }
  if (impl_->on_worker()) return;
  std::call_once(impl_->joined, [this] {
    for (auto& t : impl_->workers) t.join();
    impl_->blocking.join();
    // No thread runs any more: destroy what is still queued or waiting.
    impl_->ctx.shutdown_services();
  });
}

}  // namespace kavo::runtime
