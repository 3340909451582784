/*
 * Creates the tray icon from the default tray state and later refreshes its tooltip and menu from
 * a state the page sends. Both paths build the menu through build_tray_menu, so created and
 * refreshed menus share one layout. The icon is found again through kTrayId rather than a kept
 * handle.
 */
#include "lib/tray/tray.hpp"

#include "lib/context/app_config.hpp"
#include "lib/tray/tray_events.hpp"
#include "lib/tray/tray_menu.hpp"

namespace kwenlo::app {

Result<void> create_tray(shell::App& app) {
  const TrayStatePayload state = default_tray_state();
  auto menu = build_tray_menu(app, state);
  // A menu error stops creation before any tray builder exists, so no icon is left registered.
  if (!menu) return fail(menu.error());

  shell::TrayBuilder builder = shell::tray_builder_create(kTrayId);
  shell::tray_builder_set_icon(builder, tray_icon_image());
  shell::tray_builder_set_tooltip(builder, state.tooltip);
  shell::tray_builder_set_menu(builder, std::move(*menu));
  // The left button is the page's "show"; the menu stays on the right button.
  shell::tray_builder_set_menu_on_left_click(builder, false);
  shell::tray_builder_on_icon_event(builder, handle_tray_icon_event);
  shell::tray_builder_on_menu_event(builder, handle_tray_menu_event);

  auto icon = app.tray_builder_build(std::move(builder));
  if (!icon) return fail(icon.error());
  return {};  // the icon stays registered under its id
}

Result<void> sync_tray_state(shell::App& app, const TrayStatePayload& state) {
  auto icon = app.tray_find_by_id(kTrayId);
  if (!icon) return fail("tray not found");
  // The tooltip is set before the menu is rebuilt, so a menu failure below still leaves the new
  // tooltip.
  if (auto set = icon->tray_set_tooltip(state.tooltip); !set) return set;
  auto menu = build_tray_menu(app, state);
  if (!menu) return fail(menu.error());
  return icon->tray_set_menu(std::move(*menu));
}

}  // namespace kwenlo::app
