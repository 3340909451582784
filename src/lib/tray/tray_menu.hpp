#pragma once
// The tray menu built from a tray state: status line, update entry, show entry, quit item.
#include "lib/tray/tray_state.hpp"
#include "platform/shell/app.hpp"

namespace kwenlo::app {

inline constexpr char kTrayStatusItem[] = "tray_status";
inline constexpr char kTrayUpdateItem[] = "tray_update";
inline constexpr char kTrayShowItem[] = "tray_show";

// The first platform step that fails ends the building with its text.
Result<shell::Menu> build_tray_menu(shell::App& app, const TrayStatePayload& state);

}  // namespace kwenlo::app
