#pragma once
// The per-user folders of an application identifier. On Linux the local application-data
// folder is $XDG_DATA_HOME (default ~/.local/share) and the roaming one $XDG_CONFIG_HOME
// (default ~/.config), each joined with the identifier. Asked anew at every call.
#include <filesystem>
#include <string_view>

#include "platform/base/result.hpp"

namespace kwenlo::paths {

Result<std::filesystem::path> local_app_data_dir(std::string_view identifier);
Result<std::filesystem::path> roaming_app_data_dir(std::string_view identifier);

}  // namespace kwenlo::paths
