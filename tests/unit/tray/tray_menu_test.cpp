/*
 * Tests build_tray_menu, which turns a tray state into the menu. It adds a status item and an
 * update item, each only when its text is non-empty and each followed by a separator, then the
 * show and quit items. The tooltip and unread count do not reach the menu. When a creation step
 * fails, building stops there and returns that step's error text.
 */
#include "lib/tray/tray_menu.hpp"

#include <gtest/gtest.h>

#include "support/test_shell.hpp"

namespace kwenlo::app {
namespace {

using shell::Menu;
using shell::MenuItem;
using shell::MenuQuitItem;
using shell::MenuSeparator;

// Only the two optional texts vary; the tooltip and unread count are set to values the expected
// menus never contain, to show they are left out.
TrayStatePayload state_with(std::optional<std::string> status, std::optional<std::string> update) {
  TrayStatePayload state = default_tray_state();
  state.tooltip = "ignored by the menu";
  state.status_line = std::move(status);
  state.update_label = std::move(update);
  state.show_label = "显示";
  state.quit_label = "退出";
  state.unread_total = 9;
  return state;
}

struct MenuCase {
  std::optional<std::string> status;
  std::optional<std::string> update;
  Menu expected;
};

// The items the cases expect; the status item alone carries false, and "S" and "U" are the texts
// the cases pass in.
const MenuItem kShow{"tray_show", "显示", true};
const MenuQuitItem kQuit{"退出"};
const MenuItem kStatus{"tray_status", "S", false};
const MenuItem kUpdate{"tray_update", "U", true};

class TrayMenuBuilding : public ::testing::TestWithParam<MenuCase> {};

TEST_P(TrayMenuBuilding, HoldsTheOptionalLinesOnlyWhenTheyHaveText) {
  const auto& c = GetParam();
  testing::TestApp app{shell::AppContext{}};
  auto menu = build_tray_menu(app, state_with(c.status, c.update));
  ASSERT_TRUE(menu.has_value()) << menu.error();
  EXPECT_EQ(*menu, c.expected);
}

// Every combination of absent, empty and present for the two optional texts.
INSTANTIATE_TEST_SUITE_P(
    Combinations, TrayMenuBuilding,
    ::testing::Values(
        MenuCase{std::nullopt, std::nullopt, Menu{{kShow, kQuit}}},
        MenuCase{std::nullopt, "", Menu{{kShow, kQuit}}},
        MenuCase{std::nullopt, "U", Menu{{kUpdate, MenuSeparator{}, kShow, kQuit}}},
        MenuCase{"", std::nullopt, Menu{{kShow, kQuit}}}, MenuCase{"", "", Menu{{kShow, kQuit}}},
        MenuCase{"", "U", Menu{{kUpdate, MenuSeparator{}, kShow, kQuit}}},
        MenuCase{"S", std::nullopt, Menu{{kStatus, MenuSeparator{}, kShow, kQuit}}},
        MenuCase{"S", "", Menu{{kStatus, MenuSeparator{}, kShow, kQuit}}},
        MenuCase{"S", "U",
                 Menu{{kStatus, MenuSeparator{}, kUpdate, MenuSeparator{}, kShow, kQuit}}}));

// Faults are listed in the order the steps run; a failing item is named by its id and reported as
// "cannot create <id>".
TEST(TrayMenuBuildingFailure, EndsAtTheFirstFailingStepWithItsText) {
  struct Fault {
    const char* name;
    void (*inject)(testing::TestApp&);
    const char* error;
  };
  const Fault faults[] = {
      {"menu", [](testing::TestApp& a) { a.fail_menu_create = "no menu"; }, "no menu"},
      {"status", [](testing::TestApp& a) { a.fail_menu_item = "tray_status"; },
       "cannot create tray_status"},
      {"separator", [](testing::TestApp& a) { a.fail_separator = "no separator"; }, "no separator"},
      {"update", [](testing::TestApp& a) { a.fail_menu_item = "tray_update"; },
       "cannot create tray_update"},
      {"show", [](testing::TestApp& a) { a.fail_menu_item = "tray_show"; },
       "cannot create tray_show"},
      {"quit", [](testing::TestApp& a) { a.fail_quit_item = "no quit item"; }, "no quit item"},
  };
  for (const auto& fault : faults) {
    testing::TestApp app{shell::AppContext{}};
    fault.inject(app);
    // Both texts are given so that every step is reached, the status separator included, and the
    // first separator's fault is the one reported.
    auto menu = build_tray_menu(app, state_with("S", "U"));
    ASSERT_FALSE(menu.has_value()) << fault.name;
    EXPECT_EQ(menu.error(), fault.error) << fault.name;
  }
}

}  // namespace
}  // namespace kwenlo::app
