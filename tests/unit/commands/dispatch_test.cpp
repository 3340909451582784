/*
 * Checks which names the program's dispatcher claims. Only exact command names are taken; any
 * other name is left to the shell, which answers "Command <name> not found".
 */
#include <gtest/gtest.h>

#include "command_fixture.hpp"

namespace kwenlo::app {
namespace {

using Dispatch = CommandTest;

TEST_F(Dispatch, OtherNamesAreLeftToTheShell) {
  // Near misses in case, spacing, separators or a trailing newline are all unclaimed, because
  // matching is exact.
  for (const char* name :
       {"", "unknown", "Get_bundle_info", "GET_BUNDLE_INFO", "get_bundle_info ", " get_bundle_info",
        "get-bundle-info", "notifications_enabled\n"}) {
    auto answer = call(name);
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_EQ(answer.error(), std::string("Command ") + name + " not found");
  }
}

TEST_F(Dispatch, TheTwelveCommandsAreHandled) {
  for (const char* name :
       {"get_bundle_info", "get_bundle_cache_dir", "activate_bundle", "rollback_bundle",
        "sync_tray_state", "tray_show_window", "notifications_enabled",
        "request_notification_permission", "start_android_update_download",
        "get_android_update_download_status", "install_android_update"}) {
    // The probe has an empty resolver, so only the dispatcher's boolean is checked. wait_for_tasks
    // lets any task started by the bundle commands finish before the next probe.
    shell::CommandCall probe{.name = name,
                             .window_label = "main",
                             .webview_label = "main",
                             .origin = shell::Origin{},
                             .args = Json::object(),
                             .resolver = shell::Resolver{}};
    EXPECT_TRUE(description.command_dispatcher(app, probe)) << name;
    app.wait_for_tasks();
  }
  // open_notification_settings is left out: here it would start the desktop's real settings
  // program. Its own tests reach it through the dispatcher.
}

}  // namespace
}  // namespace kwenlo::app
