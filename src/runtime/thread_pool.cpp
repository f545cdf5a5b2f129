/*
 * Wraps an Asio thread pool whose executor takes the jobs; the destructor joins, blocking until
 * they end.
 */
#include "runtime/thread_pool.hpp"

#include <boost/asio/thread_pool.hpp>

#include <algorithm>

namespace kavo::runtime {

struct ThreadPool::Impl {
  // A request for 0 threads gives 1, so posted jobs can run.
  explicit Impl(std::size_t threads) : pool(std::max<std::size_t>(threads, 1)) {}
  asio::thread_pool pool;
};

ThreadPool::ThreadPool(std::size_t threads) : impl_(std::make_unique<Impl>(threads)) {}

ThreadPool::~ThreadPool() { impl_->pool.join(); }

Executor ThreadPool::executor() { return impl_->pool.get_executor(); }

}  // namespace kavo::runtime
