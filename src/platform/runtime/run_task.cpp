/*
 * Calls a task and turns any exception into one standard-error line.
 */
#include "platform/runtime/run_task.hpp"

#include <cstdio>
#include <exception>

namespace kwenlo::runtime {

void run_task(const std::function<void()>& task) noexcept {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "task failed: %s\n", e.what());
  } catch (...) {
    // Other thrown types carry no message to print.
    std::fprintf(stderr, "task failed\n");
  }
}

}  // namespace kwenlo::runtime
