/*
 * Runs queued tasks one at a time: run starts a drain only when none is active, and drain clears
 * that flag under the same lock once it finds the queue empty, so no task is left unqueued.
 */
#include "platform/runtime/serial_line.hpp"

#include "platform/runtime/run_task.hpp"

namespace kwenlo::runtime {

void SerialLine::run(const Spawn& spawn, std::function<void()> task) {
  {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(task));
    if (draining_) return;
    draining_ = true;
  }
  // The captured pointer keeps the line alive until its drain ends.
  spawn([line = shared_from_this()] { line->drain(); });
}

void SerialLine::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard guard(lock_);
      if (queue_.empty()) {
        draining_ = false;
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    run_task(task);
  }
}

}  // namespace kwenlo::runtime
