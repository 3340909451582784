#pragma once
// The services' page hooks (scripts that run in local pages before the page's own): added to
// a window's content manager for every frame with a local address, each only where the page of
// that window may call one of its service's commands.
#include "platform/gtk/gtk_shell.hpp"

namespace kwenlo::gtk {

void install_page_hooks(WebviewWindow& window);

}  // namespace kwenlo::gtk
