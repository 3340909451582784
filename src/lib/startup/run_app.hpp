#pragma once
// Assembles the application on a shell backend and runs it.
#include "platform/shell/host.hpp"

namespace kwenlo::app {

// The program's description (services, then the four hooks) and its context, as `start_app`
// makes them; the GUI tests run the real program from these.
shell::HostBuilder describe_app();
shell::AppContext load_app_context();

// Everything of `run_app` but the process end: returns the event loop's exit code.
// Start-up failures end the process with their messages and status 101.
int start_app(shell::ShellBackend& backend);

// Never returns: the process ends when the event loop ends.
[[noreturn]] void run_app(shell::ShellBackend& backend);

}  // namespace kwenlo::app
