/*
 * Covers the notification commands. notifications_enabled always answers true and
 * request_notification_permission always answers null, whatever their arguments.
 * notification_settings_program maps an XDG_CURRENT_DESKTOP value to a program line.
 * open_notification_settings starts that program through PATH; here the program is a shell script
 * in a temporary bin folder that records its arguments in args.txt.
 */
#include "lib/commands/notification_commands.hpp"
#include "platform/process/notification_settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "command_fixture.hpp"
#include "support/scoped_env.hpp"

namespace kwenlo::app {
namespace {

using testing::ScopedEnv;

class NotificationCommands : public CommandTest {};

TEST_F(NotificationCommands, AlwaysEnabledAndGranted) {
  EXPECT_EQ(call("notifications_enabled"), Json(true));
  EXPECT_EQ(call("notifications_enabled", shell::RawBytes{1}), Json(true));
  EXPECT_EQ(call("request_notification_permission"), Json(nullptr));
  EXPECT_EQ(call("request_notification_permission", Json::parse(R"({"x": 1})")), Json(nullptr));
}

TEST(NotificationSettingsProgram, FollowsTheDesktop) {
  // The value is a colon-separated list of desktops. The cases show that matching ignores case and
  // that the first known entry wins: "Budgie:GNOME" gives budgie-control-center and "Hyprland:KDE"
  // gives systemsettings. Empty or unknown lists fall back to gnome-control-center with
  // notifications.
  const std::pair<const char*, process::ProgramLine> cases[] = {
      {"GNOME", {"gnome-control-center", {"notifications"}}},
      {"ubuntu:GNOME", {"gnome-control-center", {"notifications"}}},
      {"Budgie:GNOME", {"budgie-control-center", {"notifications"}}},
      {"KDE", {"systemsettings", {"kcm_notifications"}}},
      {"kde", {"systemsettings", {"kcm_notifications"}}},
      {"XFCE", {"xfce4-notifyd-config", {}}},
      {"X-Cinnamon", {"cinnamon-settings", {"notifications"}}},
      {"MATE", {"mate-notification-properties", {}}},
      {"LXQt", {"lxqt-config-notificationd", {}}},
      {"Unity", {"gnome-control-center", {"notifications"}}},
      {"", {"gnome-control-center", {"notifications"}}},
      {"sway", {"gnome-control-center", {"notifications"}}},
      {"Hyprland:KDE", {"systemsettings", {"kcm_notifications"}}},
  };
  for (const auto& [desktops, line] : cases) {
    EXPECT_EQ(process::notification_settings_program(desktops), line) << desktops;
  }
}

class OpenNotificationSettings : public CommandTest {
 protected:
  // A stand-in for the settings program that writes down its arguments.
  void install_fake(const char* name) {
    // The script prints each argument on its own line into args.txt beside it. chmod 0755 makes it
    // executable so that the spawn can start it.
    const auto program = bin.path() / name;
    testing::write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" +
                                     (bin.path() / "args.txt").string() + "\"\n");
    ::chmod(program.c_str(), 0755);
  }
  std::string wait_for_arguments() {
    // Polls for up to ten seconds, every 10 ms, because the started program runs on its own and
    // may not have written yet. A read counts only once it ends in a newline, so a half-written
    // file is read again. An empty answer means the time ran out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(bin.path() / "args.txt");
      std::stringstream text;
      text << in.rdbuf();
      if (!text.str().empty() && text.str().back() == '\n') return text.str();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }
  testing::TempDir bin;
};

TEST_F(OpenNotificationSettings, StartsTheDesktopsProgram) {
  install_fake("systemsettings");
  // PATH holds only the bin folder, so the lookup can find nothing but the script. KDE selects
  // systemsettings with kcm_notifications.
  ScopedEnv path("PATH", bin.path().string());
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", "KDE");
  // The command answers null as soon as the program has started, without waiting for it to finish.
  EXPECT_EQ(call("open_notification_settings"), Json(nullptr));
  EXPECT_EQ(wait_for_arguments(), "kcm_notifications\n");
}

TEST_F(OpenNotificationSettings, AnswersTheStartError) {
  // The bin folder holds no gnome-control-center, so the start error comes back as the command's
  // error in the errno-style text.
  ScopedEnv path("PATH", bin.path().string());
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", "GNOME");
  auto answer = call("open_notification_settings");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kwenlo::app
