/*
 * Workers share one State with the pool. spawn pushes under the lock and wakes one worker; work
 * pops a task, counts it in running, runs it outside the lock, then signals settled. Once stopping
 * is set, a worker returns only when the queue is empty. The destructor leaves the queue in place,
 * so workers finish it before the jthreads join them, whereas shut_down empties the queue first
 * and waits on settled for running to reach zero.
 */
#include "platform/runtime/thread_pool.hpp"

#include <algorithm>

#include "platform/runtime/run_task.hpp"

namespace kwenlo::runtime {

ThreadPool::ThreadPool(unsigned workers) {
  // Zero asks for the hardware thread count, with a floor of two because hardware_concurrency may
  // itself report zero.
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  workers_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    workers_.emplace_back([state = state_] { work(state); });
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard guard(state_->lock);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  workers_.clear();  // joins the workers that were not let go
}

void ThreadPool::spawn(std::function<void()> task) {
  {
    std::lock_guard guard(state_->lock);
    if (state_->stopping) return;
    state_->queue.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

bool ThreadPool::shut_down(std::chrono::milliseconds grace) {
  std::deque<std::function<void()>> dropped;  // destroyed outside the lock
  bool ended = false;
  {
    std::unique_lock guard(state_->lock);
    state_->stopping = true;
    dropped.swap(state_->queue);
    state_->wake.notify_all();
    // The predicate is rechecked on each wake, so this returns true as soon as running is zero, or
    // false at the deadline.
    ended = state_->settled.wait_for(guard, grace, [this] { return state_->running == 0; });
  }
  if (!ended) {
    for (auto& worker : workers_) worker.detach();
  }
  workers_.clear();
  return ended;
}

void ThreadPool::work(const std::shared_ptr<State>& state) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock guard(state->lock);
      state->wake.wait(guard, [&] { return state->stopping || !state->queue.empty(); });
      if (state->queue.empty()) return;
      task = std::move(state->queue.front());
      state->queue.pop_front();
      ++state->running;
    }
    run_task(task);
    task = nullptr;  // what it holds goes before the task counts as ended
    {
      std::lock_guard guard(state->lock);
      --state->running;
    }
    state->settled.notify_all();
  }
}

}  // namespace kwenlo::runtime
