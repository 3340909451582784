/*
 * Builds a new tray menu from a tray state: optional status and update entries, each followed by a
 * separator, then the show item and the quit item. Every platform call is checked in turn and the
 * first failure returns its text, discarding the partly built menu.
 */
#include "lib/tray/tray_menu.hpp"

namespace kwenlo::app {
namespace {

// An optional line counts as shown only when present and non-empty, so an empty string behaves
// like an absent one.
bool shown(const std::optional<std::string>& text) {
  return text && !text->empty();
}

// An item followed by a separator, as the two optional lines are.
Result<void> append_with_separator(shell::App& app, shell::Menu& menu, const char* id,
                                   const std::string& text, bool enabled) {
  auto item = app.menu_item_create(id, text, enabled);
  if (!item) return fail(item.error());
  if (auto added = app.menu_append(menu, std::move(*item)); !added) return added;
  auto separator = app.menu_separator_create();
  if (!separator) return fail(separator.error());
  return app.menu_append(menu, std::move(*separator));
}

}  // namespace

Result<shell::Menu> build_tray_menu(shell::App& app, const TrayStatePayload& state) {
  auto menu = app.menu_create();
  if (!menu) return fail(menu.error());
  if (shown(state.status_line)) {
    // Information only: disabled so that it cannot be chosen.
    auto added = append_with_separator(app, *menu, kTrayStatusItem, *state.status_line, false);
    if (!added) return fail(added.error());
  }
  if (shown(state.update_label)) {
    auto added = append_with_separator(app, *menu, kTrayUpdateItem, *state.update_label, true);
    if (!added) return fail(added.error());
  }
  // The show and quit items are appended whatever the optional fields hold; with the default state
  // the menu has only these two.
  auto show = app.menu_item_create(kTrayShowItem, state.show_label, true);
  if (!show) return fail(show.error());
  if (auto added = app.menu_append(*menu, std::move(*show)); !added) return fail(added.error());
  auto quit = app.menu_quit_item_create(state.quit_label);
  if (!quit) return fail(quit.error());
  if (auto added = app.menu_append(*menu, std::move(*quit)); !added) return fail(added.error());
  return menu;
}

}  // namespace kwenlo::app
