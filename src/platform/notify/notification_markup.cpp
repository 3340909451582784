// Plain text for a server that reads the notification's text as markup. Only the three
// characters that give text a meaning there are written as entities: GLib's own escaper also
// rewrites quotes and control characters as references, which not every server reads back.
#include "platform/notify/notification_bus.hpp"

namespace kwenlo::notify {

std::string escape_markup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace kwenlo::notify
