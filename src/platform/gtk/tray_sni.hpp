#pragma once
// Which tray facility the shell uses: a StatusNotifierItem when a StatusNotifierWatcher is on
// the session bus at start, the XEmbed icon otherwise.
#include <memory>

#include "platform/gtk/tray_facility.hpp"

namespace kwenlo::gtk {

std::unique_ptr<TrayFacility> make_tray_facility();

}  // namespace kwenlo::gtk
