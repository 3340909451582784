#pragma once
// Hands the start of a webview's asset addresses ("asset://localhost/<key>/") to the frames that
// are its local page's own, and to no other. The page's world asks with the document event
// "kwenlo-asset-base-request" and is answered at once with a "kwenlo-asset-base" event whose
// detail is the text (`assetUrl` of /host/core.js does both). The answer comes from the bridge
// world, which page script cannot reach, of frames with a local address that pass the own-frame
// rule (own_frame_rule.hpp); elsewhere nothing answers.
#include "platform/gtk/gtk_shell.hpp"

namespace kwenlo::gtk {

// Gives the window its key and its frames the script. Before the first page loads.
void install_asset_address(WebviewWindow& window);

}  // namespace kwenlo::gtk
