/*
 * Tests the tray handlers. An icon event emits "tray-action" with "show" only for a left-button
 * release. A menu event emits "show" or "update" only for the exact ids tray_show and tray_update.
 * A failed emit is dropped without error.
 */
#include "lib/tray/tray_events.hpp"

#include <gtest/gtest.h>

#include "support/test_shell.hpp"

namespace kwenlo::app {
namespace {

using shell::ButtonState;
using shell::MouseButton;
using testing::EmittedEvent;

// One row: the icon event to feed in and whether it must emit the show action.
struct IconCase {
  const char* name;
  shell::TrayIconEvent event;
  bool emits_show;
};

TEST(TrayIconEvents, OnlyALeftButtonReleaseShowsTheWindow) {
  const IconCase cases[] = {
      {"left release", shell::TrayClick{MouseButton::Left, ButtonState::Released}, true},
      {"left press", shell::TrayClick{MouseButton::Left, ButtonState::Pressed}, false},
      {"right release", shell::TrayClick{MouseButton::Right, ButtonState::Released}, false},
      {"right press", shell::TrayClick{MouseButton::Right, ButtonState::Pressed}, false},
      {"middle release", shell::TrayClick{MouseButton::Middle, ButtonState::Released}, false},
      {"double click", shell::TrayDoubleClick{MouseButton::Left}, false},
      {"enter", shell::TrayEnter{}, false},
      {"move", shell::TrayMove{}, false},
      {"leave", shell::TrayLeave{}, false},
  };
  for (const auto& c : cases) {
    // A fresh app for each case keeps emitted events from adding up across rows.
    testing::TestApp app{shell::AppContext{}};
    handle_tray_icon_event(app, c.event);
    std::vector<EmittedEvent> expected;
    if (c.emits_show) expected.push_back({"tray-action", Json("show")});
    EXPECT_EQ(app.events(), expected) << c.name;
  }
}

TEST(TrayMenuEvents, ShowAndUpdateReachThePage) {
  // Ids are compared exactly, so upper case, a trailing space or an empty id emit nothing, and
  // tray_status and quit are not handled here.
  const std::pair<const char*, std::optional<const char*>> cases[] = {
      {"tray_show", "show"},  {"tray_update", "update"},   {"tray_status", std::nullopt},
      {"quit", std::nullopt}, {"TRAY_SHOW", std::nullopt}, {"tray_show ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [id, payload] : cases) {
    testing::TestApp app{shell::AppContext{}};
    handle_tray_menu_event(app, shell::TrayMenuEvent{id});
    std::vector<EmittedEvent> expected;
    if (payload) expected.push_back({"tray-action", Json(*payload)});
    EXPECT_EQ(app.events(), expected) << id;
  }
}

// With emitting failing, both handlers return normally and nothing is recorded.
TEST(TrayEvents, ALostEventIsDropped) {
  testing::TestApp app{shell::AppContext{}};
  app.fail_emit = "no webview";
  handle_tray_menu_event(app, shell::TrayMenuEvent{"tray_show"});
  handle_tray_icon_event(app, shell::TrayClick{MouseButton::Left, ButtonState::Released});
  EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace kwenlo::app
