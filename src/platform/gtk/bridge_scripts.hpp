#pragma once
// The page side of the command bridge: two user scripts.
//
// The page script runs in the page's own world in every frame and defines
// `window.__KWENLO_IPC__` (invoke, listen, Channel). It cannot reach the host by itself: it hands
// each call to the bridge script through a string CustomEvent on its document, and a call that no
// bridge script takes is refused. The bridge script runs in an isolated script world, only in
// frames whose own address is local; only that world can post to the host's message handler.
// A remote page, or a remote frame inside the local page, therefore has no path to the host.
#include <string>
#include <vector>

namespace kwenlo::gtk {

inline constexpr const char* kBridgeWorld = "kwenlo-bridge";
inline constexpr const char* kBridgeHandler = "kwenlo_ipc";

std::string page_script();
// `local_origins` are "<scheme>://localhost" texts.
std::string bridge_script(const std::vector<std::string>& local_origins);
// Body of the function, run in the bridge world of a top frame, that hands an event to the
// page's listeners; arguments `event`, `payload` and `handlers` (JSON texts).
const char* deliver_event_body();
// Body of the function, run in the bridge world of a top frame, that tells the page's channel
// `channel` (a number) that something waits for it.
const char* wake_channel_body();

}  // namespace kwenlo::gtk
