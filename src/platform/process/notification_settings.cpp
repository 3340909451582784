/*
 * Maps the XDG_CURRENT_DESKTOP list to the program and argument that open that desktop's
 * notification settings. notification_settings_program walks the colon-separated names in order
 * and, for each, scans the fixed table for a case-insensitive match. The first hit wins, so an
 * earlier name in the list outranks a later one. When nothing matches, the table's first row is
 * used. current_desktops reads the variable and gives an empty text when it is unset, which then
 * yields that first row.
 */
#include "platform/process/notification_settings.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <ranges>

namespace kwenlo::process {
namespace {

struct DesktopSettings {
  std::string_view desktop;  // as XDG_CURRENT_DESKTOP names it, compared without case
  std::string_view program;
  std::string_view argument;  // empty: none
};

// The first row also serves as the fallback when no desktop is recognized.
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

// Texts of different lengths never match, since std::ranges::equal compares the sizes of sized
// ranges first.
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
  // For "ubuntu:GNOME", "ubuntu" matches no row and "GNOME" matches the first one, giving
  // gnome-control-center with "notifications". An empty part, as from "::", matches no row.
  for (auto part : current_desktops | std::views::split(':')) {
    std::string_view name(part.begin(), part.end());
    for (const auto& settings : kDesktops) {
      if (same_name(name, settings.desktop)) return line_of(settings);
    }
  }
  return line_of(kDesktops.front());
}

std::string current_desktops() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  return desktops != nullptr ? desktops : "";
}

}  // namespace kwenlo::process
