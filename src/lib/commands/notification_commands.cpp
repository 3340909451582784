/*
 * Answers the page's notification commands. Two of them answer fixed values at once without asking
 * the system. The settings command picks a program line for the current desktops, starts it, and
 * answers null or the start error's text.
 */
#include "lib/commands/notification_commands.hpp"

#include "platform/process/notification_settings.hpp"
#include "platform/process/spawn.hpp"

namespace kwenlo::app {

void notifications_enabled_command(shell::App&, shell::CommandCall& call) {
  shell::command_respond(call, Json(true));
}

void request_notification_permission_command(shell::App&, shell::CommandCall& call) {
  shell::command_respond(call, Json(nullptr));
}

void open_notification_settings_command(shell::App&, shell::CommandCall& call) {
  const process::ProgramLine line =
      process::notification_settings_program(process::current_desktops());
  if (auto started = process::process_spawn(line.program, line.args); !started) {
    return shell::command_respond(call, fail(started.error()));
  }
  shell::command_respond(call, Json(nullptr));
}

}  // namespace kwenlo::app
