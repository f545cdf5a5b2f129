// A pool of threads of its own for long blocking work (network transfers) that must
// not hold the shared blocking pool the file commands run on. Hand its executor to
// run_blocking. Destroying it waits for every job posted to it to end.
#pragma once

#include <cstddef>
#include <memory>

#include "runtime/runtime.hpp"

namespace kavo::runtime {

class ThreadPool {
public:
  explicit ThreadPool(std::size_t threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  Executor executor();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavo::runtime
