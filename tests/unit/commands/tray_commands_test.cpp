/*
 * Tests sync_tray_state and tray_show_window through the dispatcher. Sync needs the tray made by
 * create_tray, looked up as dovrin-main-tray, and rewrites its tooltip and menu from a payload
 * record. Show-window finds a window by label, falls back to main, and runs show, unminimize and
 * set_focus on it even when some of those steps fail.
 */
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "lib/tray/tray.hpp"

namespace kwenlo::app {
namespace {

class TrayCommands : public CommandTest {};

// The payload has an empty updateLabel, and the expected menu below has no update item, so an
// empty label leaves that item out. unreadTotal does not show in the menu.
const char* kPayload = R"({"payload": {"tooltip": "T", "statusLine": "me", "updateLabel": "",
                            "showLabel": "S", "quitLabel": "Q", "unreadTotal": 2}})";

TEST_F(TrayCommands, SyncRewritesTheTray) {
  ASSERT_TRUE(create_tray(app).has_value());
  EXPECT_EQ(call("sync_tray_state", Json::parse(kPayload)), Json(nullptr));
  auto tray = app.tray("dovrin-main-tray");
  EXPECT_EQ(tray->tooltip(), "T");
  EXPECT_EQ(tray->menu(),
            (shell::Menu{{shell::MenuItem{"tray_status", "me", false}, shell::MenuSeparator{},
                          shell::MenuItem{"tray_show", "S"}, shell::MenuQuitItem{"Q"}}}));
}

TEST_F(TrayCommands, SyncAnswersTheTraysAndTheArgumentsErrors) {
  // Without create_tray first, even a valid payload fails with "tray not found".
  auto answer = call("sync_tray_state", Json::parse(kPayload));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "tray not found");

  ASSERT_TRUE(create_tray(app).has_value());
  // Fields given at top level instead of under payload: the missing required key is payload
  // itself.
  answer =
      call("sync_tray_state", Json::parse(R"({"tooltip": "A", "showLabel": "S", "quitLabel": "Q",
                                "unreadTotal": 1})"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(),
            "invalid args `payload` for command `sync_tray_state`: command sync_tray_state "
            "missing required key payload");
  // payload may also be a positional array, read in field order. 4294967296 lands in the sixth
  // field, unreadTotal, and is one above the u32 maximum. After both refusals the tooltip still
  // holds "Dovrin" from create_tray.
  answer = call("sync_tray_state",
                Json::parse(R"({"payload": ["A", null, null, "S", "Q", 4294967296]})"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(),
            "invalid args `payload` for command `sync_tray_state`: invalid value: integer "
            "`4294967296`, expected u32");
  // Nothing of a refused record reaches the tray.
  EXPECT_EQ(app.tray("dovrin-main-tray")->tooltip(), "Dovrin");
}

TEST_F(TrayCommands, ShowWindowBringsTheNamedWindowBack) {
  app.add_window("other");
  // Only the hidden, minimized other window is acted on; main records no operations.
  app.set_window("other", testing::TestWindow{.visible = false, .minimized = true});
  EXPECT_EQ(call("tray_show_window", Json::parse(R"({"windowLabel": "other"})")), Json(nullptr));
  const auto other = app.window("other");
  EXPECT_TRUE(other.visible);
  EXPECT_FALSE(other.minimized);
  EXPECT_TRUE(other.focused);
  EXPECT_EQ(other.operations, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
  EXPECT_TRUE(app.window("main").operations.empty());
}

TEST_F(TrayCommands, ShowWindowFallsBackToMain) {
  // Labels match exactly, so an unknown label, the empty label and "MAIN" all fall back to main.
  // main is reset before each label, so the list holds one round of operations.
  for (const char* label : {"nowhere", "", "MAIN"}) {
    app.set_window("main", testing::TestWindow{.visible = false, .minimized = true});
    EXPECT_EQ(call("tray_show_window", Json{{"windowLabel", label}}), Json(nullptr)) << label;
    EXPECT_EQ(app.window("main").operations,
              (std::vector<std::string>{"show", "unminimize", "set_focus"}))
        << label;
  }
  // With neither the named window nor main present, there is nothing to show, and the command
  // still answers null.
  app.remove_window("main");
  EXPECT_EQ(call("tray_show_window", Json{{"windowLabel", "nowhere"}}), Json(nullptr));
}

TEST_F(TrayCommands, ShowWindowTriesEveryStep) {
  // show and unminimize are made to fail. The command still tries set_focus, focuses the window
  // and answers null, so failed single steps are not reported.
  app.fail_window_ops = {"show", "unminimize"};
  EXPECT_EQ(call("tray_show_window", Json{{"windowLabel", "main"}}), Json(nullptr));
  EXPECT_EQ(app.window("main").operations,
            (std::vector<std::string>{"show", "unminimize", "set_focus"}));
  EXPECT_TRUE(app.window("main").focused);
}

TEST_F(TrayCommands, ShowWindowNeedsItsLabel) {
  // main starts hidden, and the refused calls must leave it untouched, which operations.empty()
  // checks at the end.
  app.set_window("main", testing::TestWindow{.visible = false});
  auto answer = call("tray_show_window");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(),
            "invalid args `windowLabel` for command `tray_show_window`: command tray_show_window "
            "missing required key windowLabel");
  // A number for the label is a type error, reported with the float's value.
  answer = call("tray_show_window", Json{{"windowLabel", 1.5}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(),
            "invalid args `windowLabel` for command `tray_show_window`: invalid type: floating "
            "point `1.5`, expected a string");
  EXPECT_TRUE(app.window("main").operations.empty());
}

}  // namespace
}  // namespace kwenlo::app
