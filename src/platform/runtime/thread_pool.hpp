#pragma once
// The multi-threaded asynchronous runtime: a fixed set of worker threads taking tasks in order
// of arrival. Tasks run detached; nothing waits for them. The destructor lets queued tasks
// finish before it joins the workers.
#include <condition_variable>
#include <deque>
#include <functional>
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

  void spawn(std::function<void()> task);

 private:
  void work();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace kwenlo::runtime
