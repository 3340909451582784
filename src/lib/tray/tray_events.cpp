#include "lib/tray/tray_events.hpp"

#include "lib/tray/tray_menu.hpp"

namespace kwenlo::app {
namespace {

void emit_action(shell::App& app, const char* action) {
  // A lost event only loses this one choice; there is no one to tell.
  (void)app.emit_event(kTrayActionEvent, Json(action));
}

}  // namespace

void handle_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event) {
  const auto* click = std::get_if<shell::TrayClick>(&event);
  if (click != nullptr && click->button == shell::MouseButton::Left &&
      click->state == shell::ButtonState::Released) {
    emit_action(app, "show");
  }
}

void handle_tray_menu_event(shell::App& app, const shell::TrayMenuEvent& event) {
  if (event.id == kTrayUpdateItem) {
    emit_action(app, "update");
  } else if (event.id == kTrayShowItem) {
    emit_action(app, "show");
  }
}

}  // namespace kwenlo::app
