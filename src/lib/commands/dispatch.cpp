#include "lib/commands/dispatch.hpp"

namespace kwenlo::app {

// The command table joins here with its issue.
bool dispatch_command(shell::App&, shell::CommandCall&) { return false; }

}  // namespace kwenlo::app
