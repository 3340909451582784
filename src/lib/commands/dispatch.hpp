#pragma once
// The command dispatcher of the program's own commands.
#include "platform/shell/app.hpp"
#include "platform/shell/command.hpp"

namespace kwenlo::app {

// Whether the call was handled; an unknown name is left to the shell's not-found answer.
bool dispatch_command(shell::App& app, shell::CommandCall& call);

}  // namespace kwenlo::app
