#pragma once
// The tasks of `activate_bundle` and `rollback_bundle`: each owns its call from the start,
// reads the arguments, runs the body and answers exactly once, on a worker of the runtime.
#include "platform/shell/app.hpp"
#include "platform/shell/command.hpp"

namespace kwenlo::app {

void activate_bundle_task(shell::App& app, shell::CommandCall call);
void rollback_bundle_task(shell::App& app, shell::CommandCall call);

}  // namespace kwenlo::app
