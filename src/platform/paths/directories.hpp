#pragma once
// The directory variables of path scopes ("$APPCACHE", "$HOME", …) and the folders they stand
// for on Linux: XDG base folders, XDG user folders (user-dirs.dirs) and the application's own
// folders named by its identifier. Asked anew at every call, like the application-data folders.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.hpp"

namespace kwenlo::paths {

enum class BaseDirectory {
  AppCache,
  AppConfig,
  AppData,
  AppLocalData,
  AppLog,
  Audio,
  Cache,
  Config,
  Data,
  Desktop,
  Document,
  Download,
  Executable,
  Font,
  Home,
  LocalData,
  Picture,
  Public,
  Resource,
  Runtime,
  Temp,
  Template,
  Video,
};

// The variable named by a whole first path component, exactly as written ("$APPCACHE"); none
// for any other text. "$LOG" is no variable: it stays a literal component.
std::optional<BaseDirectory> directory_variable(std::string_view component);

// The folder of a variable for the application `identifier`; fails when the system names none
// (an unset user folder, no runtime folder, no home).
Result<std::filesystem::path> resolve_directory(BaseDirectory directory,
                                                std::string_view identifier);

}  // namespace kwenlo::paths
