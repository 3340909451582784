#include "lib/commands/notification_commands.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <ranges>

#include "platform/process/spawn.hpp"

namespace kwenlo::app {
namespace {

struct DesktopSettings {
  std::string_view desktop;  // as XDG_CURRENT_DESKTOP names it, compared without case
  std::string_view program;
  std::string_view argument;  // empty: none
};

constexpr std::array<DesktopSettings, 9> kDesktops = {{
    {"GNOME", "gnome-control-center", "notifications"},
    {"Unity", "gnome-control-center", "notifications"},
    {"Budgie", "budgie-control-center", "notifications"},
    {"KDE", "systemsettings", "kcm_notifications"},
    {"XFCE", "xfce4-notifyd-config", ""},
    {"X-Cinnamon", "cinnamon-settings", "notifications"},
    {"Cinnamon", "cinnamon-settings", "notifications"},
    {"MATE", "mate-notification-properties", ""},
    {"LXQt", "lxqt-config-notificationd", ""},
}};

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

ProgramLine line_of(const DesktopSettings& settings) {
  ProgramLine line{std::string(settings.program), {}};
  if (!settings.argument.empty()) line.args.emplace_back(settings.argument);
  return line;
}

}  // namespace

ProgramLine notification_settings_program(std::string_view current_desktops) {
  for (auto part : current_desktops | std::views::split(':')) {
    std::string_view name(part.begin(), part.end());
    for (const auto& settings : kDesktops) {
      if (same_name(name, settings.desktop)) return line_of(settings);
    }
  }
  return line_of(kDesktops.front());
}

void notifications_enabled_command(shell::App&, shell::CommandCall& call) {
  shell::command_respond(call, Json(true));
}

void request_notification_permission_command(shell::App&, shell::CommandCall& call) {
  shell::command_respond(call, Json(nullptr));
}

void open_notification_settings_command(shell::App&, shell::CommandCall& call) {
  // The desktop in use is the platform's fact to read, not a setting of this program.
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  const ProgramLine line = notification_settings_program(desktops != nullptr ? desktops : "");
  if (auto started = process::process_spawn(line.program, line.args); !started) {
    return shell::command_respond(call, fail(started.error()));
  }
  shell::command_respond(call, Json(nullptr));
}

}  // namespace kwenlo::app
