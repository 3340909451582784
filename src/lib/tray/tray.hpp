#pragma once
// The program's one tray icon: created by the setup step, rewritten by the page.
#include "lib/tray/tray_state.hpp"
#include "platform/shell/app.hpp"

namespace kwenlo::app {

// The program keeps no handle to the icon; every later access looks it up by this id.
inline constexpr char kTrayId[] = "dovrin-main-tray";

// Creates the icon with the default texts and menu; an error ends start-up.
Result<void> create_tray(shell::App& app);

// Sets the tooltip, then rebuilds and replaces the menu. A failure after the tooltip was set
// leaves the new tooltip in place.
Result<void> sync_tray_state(shell::App& app, const TrayStatePayload& state);

}  // namespace kwenlo::app
