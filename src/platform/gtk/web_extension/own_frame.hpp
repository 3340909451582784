#pragma once
// Whether a frame whose address is local is also its local page's own (own_frame_rule.hpp): not
// sandboxed into an opaque origin, and not framed by a page elsewhere. Asked in the frame's
// fresh window, before any of the page's script has run there, so that the page cannot have
// changed what the rule reads.
#include <webkit2/webkit-web-extension.h>

#include "platform/gtk/web_extension/frame_target.hpp"

namespace kwenlo::gtk {

bool own_frame(const Settings& settings, JSCContext* fresh_window);

}  // namespace kwenlo::gtk
