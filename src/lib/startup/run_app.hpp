#pragma once
// Assembles the application on a shell backend and runs it.
#include "platform/shell/host.hpp"

namespace kwenlo::app {

// Everything of `run_app` but the process end: returns the event loop's exit code.
// Start-up failures end the process with their messages and status 101.
int start_app(shell::ShellBackend& backend);

// Never returns: the process ends when the event loop ends.
[[noreturn]] void run_app(shell::ShellBackend& backend);

}  // namespace kwenlo::app
