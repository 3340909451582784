#pragma once
// The `shell` service's open operation: with the setting {"open": true} it accepts only targets
// that match "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+" and opens them with the desktop's
// default handler; with the setting false or absent it opens nothing.
#include <string>
#include <string_view>

#include "lib/services/opener/opener_service.hpp"
#include "platform/shell/result.hpp"

namespace kwenlo::services::shell_open {

// Whether the `open` setting's pattern admits the target.
bool open_target_allowed(const Json& settings, const std::string& target);

Result<Json> run_shell_command(std::string_view command, const Json& args, const Json& settings,
                               const opener::Launcher& launcher);

}  // namespace kwenlo::services::shell_open
