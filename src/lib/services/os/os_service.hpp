#pragma once
// The page's `os` service: `arch`, `exe_extension`, `family`, `locale`, `os_type`, `platform`
// and `version`, each answered with this platform's value (`locale` may be null).
#include <string_view>

#include "platform/shell/result.hpp"

namespace kwenlo::services::os {

Result<Json> run_os_command(std::string_view command);

}  // namespace kwenlo::services::os
