#pragma once
// The system tray as the shell uses it: an icon with tooltip and menu, reporting clicks and
// menu choices. GtkStatusIcon (XEmbed) is the one facility here; a StatusNotifierItem backend
// can join by implementing these two classes. Everything here runs on the UI thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell/tray.hpp"

namespace kwenlo::gtk {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct TrayCallbacks {
  std::function<void(const shell::TrayIconEvent&)> on_icon_event;
  std::function<void(const std::string& item_id)> on_menu_event;
  std::function<void()> on_quit;  // the quit item was chosen
};

class NativeTray {
 public:
  virtual ~NativeTray() = default;
  virtual Result<void> set_tooltip(const std::string& tooltip) = 0;
  virtual Result<void> set_menu(const shell::Menu& menu) = 0;

  // Where things are on the screen, for tests that click them: the icon (none while no tray
  // host shows it), whether the menu is open, and the open menu's item with this text.
  virtual std::optional<ScreenRect> icon_geometry() const = 0;
  virtual bool menu_shown() const = 0;
  virtual std::optional<ScreenRect> menu_item_geometry(const std::string& text) const = 0;
};

class TrayFacility {
 public:
  virtual ~TrayFacility() = default;
  virtual Result<std::unique_ptr<NativeTray>> create(const shell::TrayBuilder& builder,
                                                     TrayCallbacks callbacks) = 0;
};

std::unique_ptr<TrayFacility> make_status_icon_facility();

}  // namespace kwenlo::gtk
