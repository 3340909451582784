#include "lib/shell/window_rule.hpp"

namespace kwenlo::app {

void handle_window_event(shell::App& app, const shell::WindowRef& window,
                         shell::WindowEvent& event) {
  if (event.kind() != shell::WindowEventKind::CloseRequested) return;
  window_prevent_close(event);
  (void)app.window_hide(window);  // the close stays cancelled even when hiding fails
}

}  // namespace kwenlo::app
