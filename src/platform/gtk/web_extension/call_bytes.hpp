#pragma once
// The bytes that go with a call: the page hands its byte arguments beside the call text as an
// array of typed arrays, and they travel to the host in one sealed memory file, never as text.
// Script messages cannot carry an ArrayBuffer in this engine (webkit_quirks.hpp), hence this
// way through the extension.
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"

namespace kwenlo::gtk {

struct CallBytes {
  std::vector<guint64> sizes;  // each run's length, in the page's order
  GRef<GUnixFDList> file;      // every run back to back; none when all are empty
};

// Whether the frame's document has an opaque origin although its address is local, as a
// sandboxed frame's: such a frame hands the host no bytes. Read in a world of its own, where the
// page's script cannot change what `origin` says.
bool opaque_origin(WebKitWebPage* page, WebKitFrame* frame);

// The page's runs of bytes (`buffers`: undefined, or an array of typed arrays or ArrayBuffers)
// copied into a sealed memory file, or the text the call fails with: a value that is not bytes,
// more than one call may carry, or a memory file that could not be made.
bool gather_call_bytes(JSCValue* buffers, CallBytes& out, std::string& error);

}  // namespace kwenlo::gtk
