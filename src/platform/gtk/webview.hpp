#pragma once
// The webview of a window: engine settings, the command bridge and page life.
#include <string>

#include "platform/gtk/gtk_shell.hpp"

namespace kwenlo::gtk {

Result<void> make_webview(WebviewWindow& window, const shell::WindowConfig& config);

// Loads the configured page: a relative address is a page of the app address.
void load_app_url(WebviewWindow& window, const std::string& url);

}  // namespace kwenlo::gtk
