/*
 * Tests handle_window_event: a close request on any window is cancelled and the window hidden
 * instead, even when hiding fails, while every other event kind is left untouched.
 */
#include "lib/shell/window_rule.hpp"

#include <gtest/gtest.h>

#include "support/test_shell.hpp"

namespace kwenlo::app {
namespace {

using shell::WindowEventKind;

class WindowRule : public ::testing::Test {
 protected:
  WindowRule() {
    app.add_window("main");
    app.add_window("settings");
  }
  testing::TestApp app{shell::AppContext{}};
};

// Each window, checked by its label, gets exactly one "hide" operation.
TEST_F(WindowRule, ACloseRequestHidesTheWindowInstead) {
  for (const char* label : {"main", "settings"}) {
    shell::WindowEvent close(WindowEventKind::CloseRequested);
    handle_window_event(app, shell::WindowRef{label}, close);
    EXPECT_TRUE(close.close_prevented()) << label;
    EXPECT_FALSE(app.window(label).visible) << label;
    EXPECT_EQ(app.window(label).operations, std::vector<std::string>{"hide"}) << label;
  }
}

// Hiding is attempted exactly once, and its failure does not undo the cancelled close.
TEST_F(WindowRule, TheCloseStaysCancelledWhenHidingFails) {
  app.fail_hide = "cannot hide";
  shell::WindowEvent close(WindowEventKind::CloseRequested);
  handle_window_event(app, shell::WindowRef{"main"}, close);
  EXPECT_TRUE(close.close_prevented());
  EXPECT_EQ(app.window("main").operations, std::vector<std::string>{"hide"});
}

// Across all six kinds nothing is cancelled and no window operation is recorded, so "main" stays
// visible.
TEST_F(WindowRule, OtherEventsAreLeftAlone) {
  for (auto kind :
       {WindowEventKind::Destroyed, WindowEventKind::Focused, WindowEventKind::Unfocused,
        WindowEventKind::Resized, WindowEventKind::Moved, WindowEventKind::ThemeChanged}) {
    shell::WindowEvent event(kind);
    handle_window_event(app, shell::WindowRef{"main"}, event);
    EXPECT_FALSE(event.close_prevented());
  }
  EXPECT_TRUE(app.window("main").visible);
  EXPECT_TRUE(app.window("main").operations.empty());
}

}  // namespace
}  // namespace kwenlo::app
