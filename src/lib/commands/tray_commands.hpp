#pragma once
// The page's tray commands: rewriting the tray, and bringing a window back.
#include "platform/shell/app.hpp"
#include "platform/shell/command.hpp"

namespace kwenlo::app {

// `payload`: a tray state record. Answers null or the tray's error text.
void sync_tray_state_command(shell::App& app, shell::CommandCall& call);
// `windowLabel`: shows, restores and focuses that window, else `main`. Answers null.
void tray_show_window_command(shell::App& app, shell::CommandCall& call);

}  // namespace kwenlo::app
