#pragma once
// The command dispatcher of the program's own commands.
#include "platform/shell/host.hpp"

namespace kwenlo::app {

// A dispatcher of the twelve own commands. It reports whether a call was handled; an unknown
// name is left to the shell's not-found answer. The bundle tasks that one dispatcher starts
// run one at a time, in the order of their calls: they share the bundle folders.
shell::CommandDispatcher command_dispatcher();

}  // namespace kwenlo::app
