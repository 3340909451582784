#pragma once
// Which program opens the desktop's notification settings: the Linux stand-in for the
// system's notification settings page.
#include <string>
#include <string_view>
#include <vector>

namespace kwenlo::process {

struct ProgramLine {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const ProgramLine&) const = default;
};

// The notification settings program of the desktop named by `current_desktops` (the
// colon-separated XDG_CURRENT_DESKTOP list, most specific first); GNOME's when none is known.
ProgramLine notification_settings_program(std::string_view current_desktops);

// The desktops in use, as the session names them.
std::string current_desktops();

}  // namespace kwenlo::process
