#include "platform/runtime/serial_line.hpp"

#include <cstdio>
#include <exception>

namespace kwenlo::runtime {

void SerialLine::run(const Spawn& spawn, std::function<void()> task) {
  {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(task));
    if (draining_) return;
    draining_ = true;
  }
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
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "task failed\n");
    }
  }
}

}  // namespace kwenlo::runtime
