#pragma once
// The host side of the command bridge: calls from the bridge world of local frames become
// `CommandCall`s; answers go back on the UI thread. Events go to a webview's listeners.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gtk/gtk_shell.hpp"

namespace kwenlo::gtk {

// Adds the two user scripts and the message handler to the window's content manager.
void install_bridge(WebviewWindow& window);

// UI thread: hands `event` with its JSON payload text to these handlers of the page.
void deliver_event(WebviewWindow& window, const std::string& event, const std::string& payload,
                   const std::vector<std::uint64_t>& handlers);

// UI thread: tells the page of the webview that channel `channel` has something waiting, with
// `items` (the JSON text of an array of the channel's items, empty when they wait for the
// page's own take).
void wake_channel(WebviewWindow& window, std::uint64_t channel, const std::string& items);

}  // namespace kwenlo::gtk
