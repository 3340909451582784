/*
 * Tests build_context over the embedded assets. The record it returns carries the single main
 * window, the default window icon pointing at the program's own pixels, empty app and tray icons
 * and plugin scripts, and a set access guard and asset source. Two builds, and the thread entry
 * against a direct build, are compared field by field. The guard's check_command_access is then
 * shown to grant the event listen and unlisten commands only to the main window at a local origin.
 */
#include <gtest/gtest.h>

#include "lib/context/app_config.hpp"
#include "lib/context/context_builder.hpp"

namespace kwenlo::app {
namespace {

TEST(ContextBuilder, RecordHoldsWhatTheShellNeeds) {
  shell::AppContext context = build_context(embedded_assets());
  ASSERT_EQ(context.config.app.windows.size(), 1u);
  EXPECT_EQ(context.config.app.windows[0].label, "main");
  // ASSERT is needed before the optional is dereferenced on the next line.
  ASSERT_TRUE(context.default_window_icon.has_value());
  EXPECT_EQ(context.default_window_icon->width, 256u);
  // Refers to the pixels in the program image, not a copy.
  EXPECT_EQ(context.default_window_icon->rgba.data(), default_window_icon().rgba.data());
  EXPECT_FALSE(context.app_icon.has_value());
  EXPECT_FALSE(context.tray_icon.has_value());
  EXPECT_FALSE(context.plugin_global_api_scripts.has_value());
  ASSERT_NE(context.access_guard, nullptr);
  ASSERT_NE(context.assets, nullptr);
  // The guard leaves the command check to the shell.
  EXPECT_FALSE(context.access_guard->own_command_check);
}

TEST(ContextBuilder, BuildingTwiceGivesEqualRecords) {
  shell::AppContext a = build_context(embedded_assets());
  shell::AppContext b = build_context(embedded_assets());
  // The guards are compared through their contents, because comparing access_guard itself would
  // compare two separately built objects.
  EXPECT_EQ(a.config, b.config);
  EXPECT_EQ(a.package_info, b.package_info);
  EXPECT_EQ(a.access_guard->catalogues, b.access_guard->catalogues);
  EXPECT_EQ(a.access_guard->allowed_commands, b.access_guard->allowed_commands);
  EXPECT_EQ(a.access_guard->scopes.command_scopes, b.access_guard->scopes.command_scopes);
}

TEST(ContextBuilder, ThreadEntryReturnsTheBuildersRecord) {
  shell::AppContext direct = build_context(embedded_assets());
  // The thread entry must yield the same config, package info and allowed commands as calling the
  // builder directly.
  shell::AppContext via_entry = context_thread_entry(embedded_assets());
  EXPECT_EQ(direct.config, via_entry.config);
  EXPECT_EQ(direct.package_info, via_entry.package_info);
  EXPECT_EQ(direct.access_guard->allowed_commands, via_entry.access_guard->allowed_commands);
}

TEST(ContextBuilder, EventListenersAreGrantedToTheLocalMainWindowOnly) {
  shell::AppContext context = build_context(embedded_assets());
  const auto& guard = *context.access_guard;
  // A local origin carries an empty URL, while the remote one names a web address.
  const shell::Origin local{true, ""};
  const shell::Origin remote{false, "https://example.org/"};
  for (const char* key : {"plugin:event|listen", "plugin:event|unlisten"}) {
    // Each case changes one input from the granted call: the first label becomes "other" in the
    // next case, and the origin becomes remote in the one after.
    EXPECT_TRUE(shell::check_command_access(guard, key, "main", "main", local)) << key;
    EXPECT_FALSE(shell::check_command_access(guard, key, "other", "main", local)) << key;
    EXPECT_FALSE(shell::check_command_access(guard, key, "main", "main", remote)) << key;
  }
  // Emitting is not granted even to the local main window.
  EXPECT_FALSE(shell::check_command_access(guard, "plugin:event|emit", "main", "main", local));
}

}  // namespace
}  // namespace kwenlo::app
