#pragma once
// A line of tasks on the asynchronous runtime: tasks handed to one line run one after another,
// in the order they were handed in, each to its end before the next starts. The line holds at
// most one worker at a time, and only while it has tasks.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kwenlo::runtime {

class SerialLine : public std::enable_shared_from_this<SerialLine> {
 public:
  // Starts a task on the runtime, as the application's `spawn_async_task` does.
  using Spawn = std::function<void(std::function<void()>)>;

  // Queues `task` behind every task handed in before it. A task that throws ends alone; the
  // line goes on with the next.
  void run(const Spawn& spawn, std::function<void()> task);

 private:
  void drain();

  std::mutex lock_;
  std::deque<std::function<void()>> queue_;
  bool draining_ = false;
};

}  // namespace kwenlo::runtime
