#pragma once
// The setup step: runs once on the UI thread after the window `main` exists.
#include "platform/shell/app.hpp"

namespace kwenlo::app {

Result<void> setup_app(shell::App& app);

}  // namespace kwenlo::app
