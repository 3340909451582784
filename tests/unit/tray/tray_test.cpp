/*
 * Checks the tray helpers against a test app, with no real platform tray. create_tray registers
 * one tray under a fixed id, with a 512 by 512 opaque icon, a default tooltip and a two-item menu,
 * and routes clicks and menu picks to "tray-action" events. sync_tray_state sets the tooltip
 * first, then builds and sets the menu, and stops at the first failure. Failures are injected
 * through fields on the test app and on its tray.
 */
#include "lib/tray/tray.hpp"

#include <gtest/gtest.h>

#include "support/test_shell.hpp"

namespace kwenlo::app {
namespace {

using shell::Menu;
using shell::MenuItem;
using shell::MenuQuitItem;
using shell::MenuSeparator;

// Each test gets a fresh TestApp. page_state and page_menu are a pair: page_menu is the menu that
// sync_tray_state must build from that payload.
class Tray : public ::testing::Test {
 protected:
  testing::TestApp app{shell::AppContext{}};

  // Starts from default_tray_state, so any field not set here keeps its default value.
  TrayStatePayload page_state() {
    TrayStatePayload state = default_tray_state();
    state.tooltip = "Dovrin - 3 unread";
    state.status_line = "alice";
    state.update_label = "Update to 2.0";
    state.show_label = "Open";
    state.quit_label = "Exit";
    return state;
  }
  // The status row is disabled (its third field is false) and separators fence off the update row.
  // The labels are the ones set in page_state.
  const Menu page_menu{{MenuItem{"tray_status", "alice", false}, MenuSeparator{},
                        MenuItem{"tray_update", "Update to 2.0", true}, MenuSeparator{},
                        MenuItem{"tray_show", "Open", true}, MenuQuitItem{"Exit"}}};
  // The menu that create_tray installs. Later tests compare against it to show that a failed sync
  // left the menu untouched.
  const Menu default_menu{{MenuItem{"tray_show", "Show", true}, MenuQuitItem{"Quit"}}};
};

TEST_F(Tray, IsCreatedWithItsIdImageTooltipAndDefaultMenu) {
  ASSERT_TRUE(create_tray(app).has_value());
  auto tray = app.tray("dovrin-main-tray");
  ASSERT_NE(tray, nullptr);
  const auto& builder = tray->builder();
  ASSERT_TRUE(builder.icon.has_value());
  EXPECT_EQ(builder.icon->width, 512U);
  EXPECT_EQ(builder.icon->height, 512U);
  // Four RGBA bytes per pixel: 512 × 512 × 4 = 1048576.
  ASSERT_EQ(builder.icon->rgba.size(), 1048576U);
  // Indexes 3, 7, 11 and so on are each pixel's alpha byte, so alpha / 4 is the pixel number in
  // the message.
  for (std::size_t alpha = 3; alpha < builder.icon->rgba.size(); alpha += 4) {
    ASSERT_EQ(builder.icon->rgba[alpha], 255) << "pixel " << alpha / 4 << " is not opaque";
  }
  EXPECT_EQ(builder.tooltip, "Dovrin");
  EXPECT_EQ(builder.menu, default_menu);
  EXPECT_FALSE(builder.menu_on_left_click);
}

TEST_F(Tray, PassesItsChoicesToThePage) {
  ASSERT_TRUE(create_tray(app).has_value());
  const auto& builder = app.tray("dovrin-main-tray")->builder();
  ASSERT_TRUE(builder.on_icon_event && builder.on_menu_event);
  // A left release, a right release, then the update menu item. Only two events follow, so the
  // right release emits nothing.
  builder.on_icon_event(app,
                        shell::TrayClick{shell::MouseButton::Left, shell::ButtonState::Released});
  builder.on_icon_event(app,
                        shell::TrayClick{shell::MouseButton::Right, shell::ButtonState::Released});
  builder.on_menu_event(app, shell::TrayMenuEvent{"tray_update"});
  EXPECT_EQ(app.events(), (std::vector<testing::EmittedEvent>{{"tray-action", Json("show")},
                                                              {"tray-action", Json("update")}}));
}

TEST_F(Tray, CreationFailsWithThePlatformsText) {
  app.fail_tray_build = "no tray facility";
  auto created = create_tray(app);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), "no tray facility");

  // A separate app, because the fixture's app already has fail_tray_build set. Here the build
  // fails at the quit item, and no tray is left registered.
  testing::TestApp no_menu{shell::AppContext{}};
  no_menu.fail_quit_item = "no quit item";
  created = create_tray(no_menu);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), "no quit item");
  EXPECT_EQ(no_menu.tray("dovrin-main-tray"), nullptr);
}

TEST_F(Tray, SyncReplacesTooltipAndMenu) {
  ASSERT_TRUE(create_tray(app).has_value());
  ASSERT_TRUE(sync_tray_state(app, page_state()).has_value());
  auto tray = app.tray("dovrin-main-tray");
  EXPECT_EQ(tray->tooltip(), "Dovrin - 3 unread");
  EXPECT_EQ(tray->menu(), page_menu);
}

// Syncing before create_tray and after the tray is removed both give the same error.
TEST_F(Tray, SyncWithoutTheIconFails) {
  auto synced = sync_tray_state(app, page_state());
  ASSERT_FALSE(synced.has_value());
  EXPECT_EQ(synced.error(), "tray not found");

  ASSERT_TRUE(create_tray(app).has_value());
  app.remove_tray("dovrin-main-tray");
  synced = sync_tray_state(app, page_state());
  ASSERT_FALSE(synced.has_value());
  EXPECT_EQ(synced.error(), "tray not found");
}

// The tooltip is set before the menu, so a refused tooltip ends the sync before the menu is
// touched.
TEST_F(Tray, AFailedTooltipLeavesTheMenuAlone) {
  ASSERT_TRUE(create_tray(app).has_value());
  auto tray = app.tray("dovrin-main-tray");
  tray->fail_set_tooltip = "tooltip refused";
  auto synced = sync_tray_state(app, page_state());
  ASSERT_FALSE(synced.has_value());
  EXPECT_EQ(synced.error(), "tooltip refused");
  EXPECT_EQ(tray->tooltip(), "Dovrin");
  EXPECT_EQ(tray->menu(), default_menu);
}

// The menu is built only after the tooltip is set: a failed item leaves the new tooltip with the
// old menu.
TEST_F(Tray, TheTooltipChangesEvenWhenTheMenuCannotBeBuilt) {
  ASSERT_TRUE(create_tray(app).has_value());
  auto tray = app.tray("dovrin-main-tray");
  app.fail_menu_item = "tray_update";
  auto synced = sync_tray_state(app, page_state());
  ASSERT_FALSE(synced.has_value());
  EXPECT_EQ(synced.error(), "cannot create tray_update");
  EXPECT_EQ(tray->tooltip(), "Dovrin - 3 unread");
  EXPECT_EQ(tray->menu(), default_menu);
}

// The tooltip has already changed when set_menu is refused, and the old menu stays.
TEST_F(Tray, AFailedMenuReplacementIsReported) {
  ASSERT_TRUE(create_tray(app).has_value());
  auto tray = app.tray("dovrin-main-tray");
  tray->fail_set_menu = "menu refused";
  auto synced = sync_tray_state(app, page_state());
  ASSERT_FALSE(synced.has_value());
  EXPECT_EQ(synced.error(), "menu refused");
  EXPECT_EQ(tray->tooltip(), "Dovrin - 3 unread");
  EXPECT_EQ(tray->menu(), default_menu);
}

}  // namespace
}  // namespace kwenlo::app
