#pragma once
// What GUI tests need to see of the GTK shell from inside: where the tray icon and its open
// menu are on the screen, so that a real pointer can click them. Each call runs on the UI
// thread (posting and waiting when called elsewhere). Not used by the program.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gtk/tray_facility.hpp"
#include "platform/shell/app.hpp"

namespace kwenlo::gtk::testing {

std::optional<ScreenRect> tray_icon_geometry(shell::App& app, std::string_view tray_id);
bool tray_menu_shown(shell::App& app, std::string_view tray_id);
std::optional<ScreenRect> tray_menu_item_geometry(shell::App& app, std::string_view tray_id,
                                                  const std::string& text);

// Runs `body` as an async function in the page world of the webview `label`, as the page's own
// script would, and hands its (awaited) result as text, or the script's error, to `done` on the
// UI thread.
void run_page_script(shell::App& app, std::string_view label, const std::string& body,
                     std::function<void(Result<std::string>)> done);

}  // namespace kwenlo::gtk::testing
