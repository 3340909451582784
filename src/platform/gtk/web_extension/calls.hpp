#pragma once
// The page function that carries one call to the host: (text, answer). A call alone goes
// straight from the page's world to the host this way, where through the bridge world it would
// cross between the worlds twice and wait on a promise there, which is most of what a call costs
// in the web process.
#include "platform/gtk/web_extension/frame_target.hpp"

namespace kwenlo::gtk {

GRef<JSCValue> call_function(JSCContext* context, const Settings& settings, WebKitWebPage* page,
                             WebKitFrame* frame);

// The same with the call's runs of bytes beside it: (text, answer, bytes), `bytes` an array of
// typed arrays or ArrayBuffers (call_bytes.hpp). A function of its own: a third parameter on
// the first costs every call without bytes about as much again in the web process.
GRef<JSCValue> call_with_bytes_function(JSCContext* context, const Settings& settings,
                                        WebKitWebPage* page, WebKitFrame* frame);

}  // namespace kwenlo::gtk
