#pragma once
// The stream that hands a file answer of a scheme to the engine: the file's first `size()`
// bytes in the pieces the engine asks for, each read on one of GLib's worker threads (never on
// the UI thread), and only as the webview's flow gate lets it run ahead of the page's process.
// Hand-written because GIO has no stream over a file that paces its reads by someone else.
#include <gio/gio.h>

#include <memory>

#include "platform/fs/fs.hpp"
#include "platform/gtk/flow_gate.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kwenlo::gtk {

// `hold` is kept as long as the stream: what the answer holds until its body is handed over.
GRef<GInputStream> paced_file_stream(std::shared_ptr<const fs::ReadFile> file,
                                     std::shared_ptr<FlowGate> gate,
                                     std::shared_ptr<const void> hold);

}  // namespace kwenlo::gtk
