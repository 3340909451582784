#include "lib/services/shell/shell_service.hpp"

#include <fmt/format.h>

#include <array>

#include "platform/shell/service_args.hpp"

namespace kwenlo::services::shell_open {

namespace {

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// The setting true stands for the pattern "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+". It is
// written out by hand because std::regex recurses once per character and a long target from
// the page would overflow the stack. The pattern holds exactly when the target starts with one
// of the four prefixes, then a word character, then any character but a line end ("\w+" may
// stop after one character, and "." then needs one more).
bool open_target_allowed(const Json& settings, const std::string& target) {
  if (!settings.is_object()) return false;
  auto open = settings.find("open");
  if (open == settings.end() || !open->is_boolean() || !open->get<bool>()) return false;
  static constexpr std::array<std::string_view, 4> kPrefixes = {"mailto:", "tel:", "http://",
                                                                "https://"};
  for (auto prefix : kPrefixes) {
    if (!target.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(target).substr(prefix.size());
    if (rest.size() >= 2 && word_char(rest[0]) && rest[1] != '\n' && rest[1] != '\r') return true;
  }
  return false;
}

Result<Json> run_shell_command(std::string_view command, const Json& args, const Json& settings,
                               const opener::Launcher& launcher) {
  if (command != "open") return fail(fmt::format("Command {} not found", command));
  shell::ArgReader in(command, args);
  auto target = in.text("path");
  if (!target) return fail(target.error());
  if (!open_target_allowed(settings, *target)) {
    return fail("Not allowed to open " + *target + " with the shell's open");
  }
  auto opened = launcher.open_uri(*target);
  if (!opened) return fail(opened.error());
  return Json(nullptr);
}

}  // namespace kwenlo::services::shell_open
