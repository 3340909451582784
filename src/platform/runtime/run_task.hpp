#pragma once
// Runs one task of the asynchronous runtime so that a task that throws ends alone: the failure
// is written to the standard error and the worker goes on with the next task.
#include <functional>

namespace kwenlo::runtime {

void run_task(const std::function<void()>& task) noexcept;

}  // namespace kwenlo::runtime
