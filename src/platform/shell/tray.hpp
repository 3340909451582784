#pragma once
// Tray icon and menu descriptions. Menus are plain values; a backend turns them into its
// own widgets on the UI thread when a tray is built or its menu replaced.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/shell/config.hpp"
#include "platform/shell/result.hpp"

namespace kwenlo::shell {

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  bool operator==(const MenuItem&) const = default;
};
struct MenuSeparator {
  bool operator==(const MenuSeparator&) const = default;
};
// The platform's quit item: choosing it ends the event loop and so the process.
struct MenuQuitItem {
  std::string text;
  bool operator==(const MenuQuitItem&) const = default;
};
using MenuEntry = std::variant<MenuItem, MenuSeparator, MenuQuitItem>;

struct Menu {
  std::vector<MenuEntry> entries;
  bool operator==(const Menu&) const = default;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Pressed, Released };

struct TrayClick {
  MouseButton button;
  ButtonState state;
};
struct TrayDoubleClick {
  MouseButton button;
};
struct TrayEnter {};
struct TrayMove {};
struct TrayLeave {};
using TrayIconEvent = std::variant<TrayClick, TrayDoubleClick, TrayEnter, TrayMove, TrayLeave>;

struct TrayMenuEvent {
  std::string id;  // the chosen item's id
};

class App;

struct TrayBuilder {
  std::string id;
  std::optional<RgbaImage> icon;
  std::optional<std::string> tooltip;
  std::optional<Menu> menu;
  bool menu_on_left_click = true;  // the facility's default
  std::function<void(App&, const TrayIconEvent&)> on_icon_event;
  std::function<void(App&, const TrayMenuEvent&)> on_menu_event;
};

inline TrayBuilder tray_builder_create(std::string id) {
  TrayBuilder builder;
  builder.id = std::move(id);
  return builder;
}
inline void tray_builder_set_icon(TrayBuilder& b, RgbaImage icon) { b.icon = icon; }
inline void tray_builder_set_tooltip(TrayBuilder& b, std::string tooltip) {
  b.tooltip = std::move(tooltip);
}
inline void tray_builder_set_menu(TrayBuilder& b, Menu menu) { b.menu = std::move(menu); }
inline void tray_builder_set_menu_on_left_click(TrayBuilder& b, bool on) {
  b.menu_on_left_click = on;
}
inline void tray_builder_on_icon_event(TrayBuilder& b,
                                       std::function<void(App&, const TrayIconEvent&)> handler) {
  b.on_icon_event = std::move(handler);
}
inline void tray_builder_on_menu_event(TrayBuilder& b,
                                       std::function<void(App&, const TrayMenuEvent&)> handler) {
  b.on_menu_event = std::move(handler);
}

// A registered tray icon. Setters run on the UI thread: from another thread the change is
// posted there and the caller waits for its result.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
  virtual Result<void> tray_set_tooltip(const std::string& tooltip) = 0;
  virtual Result<void> tray_set_menu(Menu menu) = 0;
};

}  // namespace kwenlo::shell
