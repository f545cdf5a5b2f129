// Blocking jobs queued by key (a file's path): the jobs of one key run one after
// another on the blocking pool, in the order they were queued, while a job waiting
// for its turn holds no thread; jobs of other keys go on beside them.
//
//   SerialQueues files(runtime.blocking_executor());
//   auto saved = co_await files.run(path.string(), [=] { return save(path, bytes); });
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"

namespace kavo::runtime {

class SerialQueues {
public:
  explicit SerialQueues(Executor pool) : pool_(std::move(pool)) {}
  SerialQueues(const SerialQueues&) = delete;
  SerialQueues& operator=(const SerialQueues&) = delete;

  // Runs `f` on the pool after the jobs queued before it under `key`; as run_blocking
  // answers. `f` owns what it uses: a cancelled caller leaves it running to its end.
  template <class F>
  auto run(std::string key, F f) -> Task<std::expected<std::invoke_result_t<F&>, std::string>> {
    const Entry entry(*this, std::move(key));
    auto turn = co_await entry.queue->mutex.lock();
    co_return co_await run_blocking(pool_, std::move(f));
  }

  // The keys with a job running or waiting (for tests and diagnostics).
  std::size_t busy_keys() const;

private:
  struct Queue {
    AsyncMutex mutex;
    std::size_t users = 0;  // under SerialQueues::mutex_
  };
  // A caller's hold on its key's queue, from queuing to the end of its job (or its cancellation).
  struct Entry {
    Entry(SerialQueues& owner, std::string key);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    SerialQueues& owner;
    std::string key;
    std::shared_ptr<Queue> queue;
  };

  Executor pool_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Queue>> queues_;
};

}  // namespace kavo::runtime
