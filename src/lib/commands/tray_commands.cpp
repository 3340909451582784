#include "lib/commands/tray_commands.hpp"

#include <string>

#include "lib/tray/tray.hpp"
#include "lib/tray/tray_state.hpp"
#include "platform/shell/command_args.hpp"

namespace kwenlo::app {

void sync_tray_state_command(shell::App& app, shell::CommandCall& call) {
  auto state = read_tray_state_payload(call);
  if (!state) return shell::command_respond(call, fail(state.error()));
  auto synced = sync_tray_state(app, *state);
  if (!synced) return shell::command_respond(call, fail(synced.error()));
  shell::command_respond(call, Json(nullptr));
}

void tray_show_window_command(shell::App& app, shell::CommandCall& call) {
  auto label = shell::command_arg<std::string>(call, "windowLabel");
  if (!label) return shell::command_respond(call, fail(label.error()));
  auto window = app.find_webview_window(*label);
  if (!window) window = app.find_webview_window("main");
  if (window) {
    // Each step is tried even when the one before failed: a window that cannot be focused
    // should still come back into view.
    (void)app.window_show(*window);
    (void)app.window_unminimize(*window);
    (void)app.window_set_focus(*window);
  }
  shell::command_respond(call, Json(nullptr));
}

}  // namespace kwenlo::app
