#pragma once
// A close request on any window hides it: the program keeps running in the tray.
#include "platform/shell/app.hpp"

namespace kwenlo::app {

void handle_window_event(shell::App& app, const shell::WindowRef& window,
                         shell::WindowEvent& event);

}  // namespace kwenlo::app
