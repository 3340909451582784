#include "lib/shell/setup.hpp"

namespace kwenlo::app {

// The bundle look-up and the tray join here with their issues.
Result<void> setup_app(shell::App&) { return {}; }

}  // namespace kwenlo::app
