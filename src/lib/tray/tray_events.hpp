#pragma once
// Choices on the tray icon and in its menu, passed to the page as the event "tray-action".
#include "platform/shell/app.hpp"
#include "platform/shell/tray.hpp"

namespace kwenlo::app {

inline constexpr char kTrayActionEvent[] = "tray-action";

// A release of the left button emits "show"; every other icon event is ignored.
void handle_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);
// "tray_show" emits "show", "tray_update" emits "update"; other ids are ignored.
void handle_tray_menu_event(shell::App& app, const shell::TrayMenuEvent& event);

}  // namespace kwenlo::app
