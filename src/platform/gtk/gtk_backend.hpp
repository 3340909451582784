#pragma once
// The webview shell on GTK 3 and WebKitGTK 4.1.
#include <memory>

#include "platform/shell/host.hpp"

namespace kwenlo::gtk {

std::unique_ptr<shell::ShellBackend> make_gtk_backend(int argc, char** argv);

}  // namespace kwenlo::gtk
