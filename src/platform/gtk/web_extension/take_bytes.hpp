#pragma once
// The page function that takes a response channel's bytes: (token, resolve, reject). It hands
// a local page the bytes as an ArrayBuffer read from a memory file that the host filled, so
// that bulk bytes cost about two copies instead of the engine reading a scheme answer in small
// pieces, each its own message between processes.
#include "platform/gtk/web_extension/frame_target.hpp"

namespace kwenlo::gtk {

GRef<JSCValue> take_bytes_function(JSCContext* context, const Settings& settings,
                                   WebKitWebPage* page, WebKitFrame* frame);

}  // namespace kwenlo::gtk
