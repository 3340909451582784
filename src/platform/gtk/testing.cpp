#include "platform/gtk/testing.hpp"

#include "platform/gtk/gtk_shell.hpp"

namespace kwenlo::gtk::testing {
namespace {

template <class T>
T on_tray(shell::App& app, std::string_view tray_id, T none,
          const std::function<T(NativeTray&)>& query) {
  auto& shell = dynamic_cast<GtkShell&>(app);
  auto answer = shell.ui().call<T>([&]() -> Result<T> {
    NativeTray* tray = shell.native_tray(tray_id);
    return tray == nullptr ? none : query(*tray);
  });
  return answer ? *answer : none;
}

}  // namespace

std::optional<ScreenRect> tray_icon_geometry(shell::App& app, std::string_view tray_id) {
  return on_tray<std::optional<ScreenRect>>(app, tray_id, std::nullopt,
                                            [](NativeTray& t) { return t.icon_geometry(); });
}

bool tray_menu_shown(shell::App& app, std::string_view tray_id) {
  return on_tray<bool>(app, tray_id, false, [](NativeTray& t) { return t.menu_shown(); });
}

std::optional<ScreenRect> tray_menu_item_geometry(shell::App& app, std::string_view tray_id,
                                                  const std::string& text) {
  return on_tray<std::optional<ScreenRect>>(
      app, tray_id, std::nullopt, [&](NativeTray& t) { return t.menu_item_geometry(text); });
}

}  // namespace kwenlo::gtk::testing
