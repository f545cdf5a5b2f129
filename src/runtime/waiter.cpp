/*
 * Suspends coroutines on lists guarded by a primitive's mutex and resumes them on their own
 * executors. A push makes a node shared by list and ticket; awaiting the ticket stores the
 * coroutine's handler in it. A wake, a cancellation or a dropped ticket changes the node's state
 * under the mutex and moves the handler into a Wakeups, whose destructor posts it. That object
 * must therefore be declared before the lock, so that it acts after the unlock. The mutex of a
 * core is taken before that of a registry, never the other way round.
 */
#include "runtime/waiter.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <condition_variable>
#include <functional>
#include <unordered_map>
#include <utility>

namespace kavo::runtime {

class WaitRegistry;

struct WaitNode {
  enum class State { Queued, Woken, Cancelled };

  // The suspended coroutine: its completion handler and where to run it.
  struct Resume {
    asio::any_io_executor executor;
    asio::cancellation_slot slot;
    std::move_only_function<void(boost::system::error_code)> handler;
  };

  // Keeps the mutex alive for as long as a ticket, a list or the registry holds the node.
  std::shared_ptr<WaitCore> core;
  WaitList* list = nullptr;  // while queued
  // Stays valid while other nodes come and go, as std::list iterators do, so unlinking needs no
  // search.
  std::list<std::shared_ptr<WaitNode>>::iterator pos;
  State state = State::Queued;
  int grant = 0;
  // Set once the grant has been taken or given back, so that it is not handed to abandon
  // afterwards.
  bool taken = false;
  Abandon abandon = nullptr;
  std::unique_ptr<Resume> resume;    // while suspended
  WaitRegistry* registry = nullptr;  // tracks `resume`

  void unlink() {
    if (!list) return;
    list->queue_.erase(pos);
    list = nullptr;
  }
};

struct Wakeups::Item {
  std::unique_ptr<WaitNode::Resume> resume;
  boost::system::error_code ec;
  WaitRegistry* registry = nullptr;  // counts this item as in flight
  bool post = false;                 // false: drop it, the runtime is going away
};

// One per execution context: knows every suspended waiter, so that a context
// being shut down destroys them (their frames would otherwise keep themselves
// alive through the primitive), and makes the shutdown wait for resumptions
// that foreign threads are posting at that moment.
class WaitRegistry : public asio::execution_context::service {
public:
  static inline asio::execution_context::id id;

  explicit WaitRegistry(asio::execution_context& ctx) : asio::execution_context::service(ctx) {}

  bool track(const std::shared_ptr<WaitNode>& node) {
    std::lock_guard lock(mutex_);
    // Refusing here keeps a late waiter out of a map that shutdown has already emptied.
    if (shut_) return false;
    waiting_.emplace(node.get(), node);
    return true;
  }

  // The node's resumption leaves the registry to be posted (true) or dropped.
  bool release(WaitNode* node) {
    std::lock_guard lock(mutex_);
    waiting_.erase(node);
    // Counted even after shutdown began, because every released item ends with a done() call.
    ++in_flight_;
    return !shut_;
  }

  void done() {
    std::lock_guard lock(mutex_);
    // Notified under the lock, so the shutdown cannot return from its wait while this call still
    // uses the condition variable.
    if (--in_flight_ == 0) idle_.notify_all();
  }

private:
  void shutdown() override {
    std::unordered_map<WaitNode*, std::shared_ptr<WaitNode>> nodes;
    {
      std::lock_guard lock(mutex_);
      shut_ = true;
      // Taken out in one step so that the registry's mutex is free before any core's mutex is
      // locked. take_resume locks them in the order core, registry; holding both here in reverse
      // could deadlock.
      nodes.swap(waiting_);
    }
    for (auto& entry : nodes) {
      auto& node = entry.second;
      std::unique_ptr<WaitNode::Resume> resume;
      {
        std::lock_guard lock(node->core->mutex);
        // A wake or a cancellation got here first and moved the resumption out. It is counted in
        // in_flight_, so the wait at the end covers it.
        if (node->registry != this) continue;
        node->registry = nullptr;
        if (node->state == WaitNode::State::Queued) {
          node->unlink();
          node->state = WaitNode::State::Cancelled;
        }
        resume = std::move(node->resume);
      }
      // Done outside the core's mutex: destroying the frame can destroy its WaitTicket, whose
      // reset() locks that same mutex.
      resume.reset();  // destroys the waiting coroutine
    }
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return in_flight_ == 0; });
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  bool shut_ = false;
  std::size_t in_flight_ = 0;
  std::unordered_map<WaitNode*, std::shared_ptr<WaitNode>> waiting_;
};

namespace {

using State = WaitNode::State;

// Under the core's mutex: moves the node's resumption into an item to post.
std::unique_ptr<Wakeups::Item> take_resume(WaitNode& node, boost::system::error_code ec) {
  // Nobody is suspended on the node yet. The state already set is enough, as StartWait reads it
  // when the wait begins.
  if (!node.resume) return nullptr;
  auto item = std::make_unique<Wakeups::Item>();
  item->resume = std::move(node.resume);
  item->ec = ec;
  if (node.registry) {
    item->registry = node.registry;
    // Without a registry, post stays false and the coroutine is destroyed instead of resumed.
    item->post = node.registry->release(&node);
    node.registry = nullptr;
  }
  return item;
}

// Installed in the awaiting coroutine's cancellation slot.
struct CancelWait {
  // Weak, so that a handler left in the slot does not keep the node alive.
  std::weak_ptr<WaitNode> node;

  void operator()(asio::cancellation_type_t type) const {
    if (type == asio::cancellation_type::none) return;
    auto n = node.lock();
    if (!n) return;
    Wakeups wakeups;
    std::lock_guard lock(n->core->mutex);
    // A wake that came first wins here; wait_node then sees the cancellation after it resumes.
    if (n->state != State::Queued || !n->resume) return;
    n->unlink();
    n->state = State::Cancelled;
    wakeups.add(take_resume(*n, asio::error::operation_aborted));
  }
};

struct StartWait {
  std::shared_ptr<WaitNode> node;

  template <class Handler>
  void operator()(Handler&& handler) const {
    asio::any_io_executor executor = asio::get_associated_executor(handler);
    auto slot = asio::get_associated_cancellation_slot(handler);
    // Strands over one context lead to the same registry, since the service is looked up by the
    // underlying context.
    auto& registry = asio::use_service<WaitRegistry>(asio::query(executor, asio::execution::context));
    boost::system::error_code ec;
    {
      std::lock_guard lock(node->core->mutex);
      // Checked under the same lock that stores the handler, so a wake comes either before, and is
      // seen in the state, or after, and finds the handler. None falls in between.
      if (node->state == State::Queued) {
        node->resume.reset(new WaitNode::Resume{executor, slot, std::forward<Handler>(handler)});
        node->registry = registry.track(node) ? &registry : nullptr;
        if (slot.is_connected()) slot.template emplace<CancelWait>(CancelWait{node});
        return;
      }
      if (node->state == State::Cancelled) ec = asio::error::operation_aborted;
    }
    // Already decided before the wait began. Posting keeps the handler from running inside the
    // initiating call.
    asio::post(executor, [h = std::forward<Handler>(handler), ec]() mutable { std::move(h)(ec); });
  }
};

// g++ 12 destroys aggregate and closure temporaries created inside a co_await
// operand twice: build them as named locals first.
Task<void> wait_node(std::shared_ptr<WaitNode> node) {
  // Cancelled before the wait began (the cancellation found no slot handler).
  auto before = co_await asio::this_coro::cancellation_state;
  if (before.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
  StartWait start{node};
  auto woken = asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code)>(
      std::move(start), asio::use_awaitable);
  co_await std::move(woken);
  // Woken, but cancelled before it resumed: the grant is not taken.
  auto state = co_await asio::this_coro::cancellation_state;
  // Throwing leaves taken false, so the ticket's reset() passes the grant to abandon instead of
  // losing it.
  if (state.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
}

Task<bool> wait_node_for(std::shared_ptr<WaitNode> node, std::chrono::milliseconds timeout) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  // The side that finishes first cancels the other. When the timer wins, CancelWait unlinks the
  // node and marks it Cancelled, so a later wake goes to another waiter.
  co_await (wait_node(node) || timer.async_wait(asio::use_awaitable));
  bool woken = false;
  {
    std::lock_guard lock(node->core->mutex);
    // The state decides, not which side won: a wake that arrives just as the timer expires still
    // counts and gives true.
    woken = node->state == State::Woken;
  }
  co_return woken;
}

}  // namespace

// --- Wakeups ---

Wakeups::Wakeups() = default;

Wakeups::~Wakeups() {
  for (auto& item : items_) {
    if (item->post) {
      // Copied out first, because the lambda's capture moves resume away.
      auto executor = item->resume->executor;
      asio::post(executor, [resume = std::move(item->resume), ec = item->ec]() mutable {
        // Removes CancelWait before the coroutine goes on and uses the slot for its next wait.
        if (resume->slot.is_connected()) resume->slot.clear();
        auto handler = std::move(resume->handler);
        // Frees the stored state before the handler runs, since the handler may carry the
        // coroutine far beyond this wait.
        resume.reset();
        handler(ec);
      });
    } else {
      item->resume.reset();
    }
    // Only after the post or the drop: until this call the registry's shutdown blocks, which keeps
    // the context usable for the post.
    if (item->registry) item->registry->done();
  }
}

void Wakeups::add(std::unique_ptr<Item> item) {
  if (item) items_.push_back(std::move(item));
}

// --- WaitList ---

WaitTicket WaitList::push(std::shared_ptr<WaitCore> core, Abandon abandon) {
  // The caller holds the core's mutex for this and the other list operations. Nodes join at the
  // back and are woken from the front, so the order is first come, first served.
  auto node = std::make_shared<WaitNode>();
  node->core = std::move(core);
  node->abandon = abandon;
  node->list = this;
  node->pos = queue_.insert(queue_.end(), node);
  return WaitTicket(std::move(node));
}

void WaitList::wake(const std::shared_ptr<WaitNode>& node, int grant, Wakeups& wakeups) {
  node->state = State::Woken;
  node->grant = grant;
  node->unlink();
  wakeups.add(take_resume(*node, {}));
}

WaitTicket WaitList::push_woken(std::shared_ptr<WaitCore> core, int grant, Abandon abandon) {
  // Never enters the queue, so list stays null. Waiting on the ticket completes without a wake,
  // and dropping it untaken still calls abandon with the grant.
  auto node = std::make_shared<WaitNode>();
  node->core = std::move(core);
  node->abandon = abandon;
  node->state = State::Woken;
  node->grant = grant;
  return WaitTicket(std::move(node));
}

bool WaitList::wake_one(int grant, Wakeups& wakeups) {
  if (queue_.empty()) return false;
  // A copy, not a reference: unlink() erases the list's own pointer while the node is still in
  // use.
  auto node = queue_.front();
  wake(node, grant, wakeups);
  return true;
}

std::size_t WaitList::wake_all(int grant, Wakeups& wakeups) {
  std::size_t n = 0;
  while (wake_one(grant, wakeups)) ++n;
  return n;
}

// --- WaitTicket ---

WaitTicket::~WaitTicket() { reset(); }

WaitTicket& WaitTicket::operator=(WaitTicket&& other) noexcept {
  if (this != &other) {
    reset();
    node_ = std::move(other.node_);
  }
  return *this;
}

void WaitTicket::reset() {
  if (!node_) return;
  // Declared before the lock and the wakeups, so the core's mutex outlives both. Moving it out
  // also makes a second reset() do nothing.
  auto node = std::move(node_);
  Wakeups wakeups;
  std::lock_guard lock(node->core->mutex);
  if (node->state == State::Queued) {
    node->unlink();
    node->state = State::Cancelled;
    // A helper coroutine may still be suspended on it (a timed wait).
    wakeups.add(take_resume(*node, asio::error::operation_aborted));
  } else if (node->state == State::Woken && !node->taken) {
    node->taken = true;
    // Called with the core's mutex held, so it must not lock it again; waiters it wakes go into
    // the same wakeups and are posted after the unlock.
    if (node->abandon) node->abandon(*node->core, node->grant, wakeups);
  }
}

Task<void> WaitTicket::wait() const { return wait_node(node_); }

Task<bool> WaitTicket::wait_for(std::chrono::milliseconds timeout) const {
  return wait_node_for(node_, timeout);
}

// Reads the state without locking; the caller holds the core's mutex, as NotifyWait::notified()
// does.
bool WaitTicket::woken() const { return node_ && node_->state == State::Woken; }

int WaitTicket::take() {
  // From here on the caller owns the grant and reset() no longer gives it back. Needs a non-empty
  // ticket and the core's mutex.
  node_->taken = true;
  return node_->grant;
}

}  // namespace kavo::runtime
