#pragma once
// The multi-threaded asynchronous runtime: a fixed set of worker threads taking tasks in order
// of arrival. Tasks run detached; nothing waits for them. The destructor lets queued tasks
// finish before it joins the workers. At the program's end `shut_down` instead drops what has
// not started and waits only briefly for what runs, so that no task, however long, keeps the
// program from ending.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kwenlo::runtime {

class ThreadPool {
 public:
  explicit ThreadPool(unsigned workers = 0);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool();

  // Queues a task; after `shut_down` it is dropped.
  void spawn(std::function<void()> task);

  // Drops every task that has not started and waits up to `grace` for the running ones. True
  // when all ended and the workers are joined; false when some still run: their workers are
  // let go, and the caller must end the process before anything those tasks use goes away.
  bool shut_down(std::chrono::milliseconds grace);

 private:
  // Shared with the workers, so that a worker let go never touches a pool that is gone.
  struct State {
    std::mutex lock;
    std::condition_variable wake;     // a task arrived, or the pool stops
    std::condition_variable settled;  // a task ended
    std::deque<std::function<void()>> queue;
    unsigned running = 0;
    bool stopping = false;
  };
  static void work(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<std::jthread> workers_;
};

}  // namespace kwenlo::runtime
