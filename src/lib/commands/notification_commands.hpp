#pragma once
// The notification commands. The page's notifications are always allowed; the settings
// command opens the desktop's own notification settings.
#include "platform/shell/app.hpp"
#include "platform/shell/command.hpp"

namespace kwenlo::app {

// Answers true without asking the system.
void notifications_enabled_command(shell::App& app, shell::CommandCall& call);
// Answers null without asking the system.
void request_notification_permission_command(shell::App& app, shell::CommandCall& call);
// Starts the settings program and answers null, or the start error's text.
void open_notification_settings_command(shell::App& app, shell::CommandCall& call);

}  // namespace kwenlo::app
