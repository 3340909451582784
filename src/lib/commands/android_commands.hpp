#pragma once
// The phone-update commands: their arguments are read and checked, then refused, since only
// the phone client downloads and installs updates this way.
#include "platform/shell/app.hpp"
#include "platform/shell/command.hpp"

namespace kwenlo::app {

// `url` and `version` (text).
void start_android_update_download_command(shell::App& app, shell::CommandCall& call);
// `downloadId` (signed 64-bit integer).
void get_android_update_download_status_command(shell::App& app, shell::CommandCall& call);
// `downloadId` (signed 64-bit integer).
void install_android_update_command(shell::App& app, shell::CommandCall& call);

}  // namespace kwenlo::app
