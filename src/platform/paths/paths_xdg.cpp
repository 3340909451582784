#include <cstdlib>

#include "platform/paths/paths.hpp"

namespace kwenlo::paths {
namespace {

// XDG base directories: an unset, empty or relative variable falls back to the default below
// HOME; without HOME there is no folder.
Result<std::filesystem::path> xdg_dir(const char* variable, const char* home_default,
                                      std::string_view identifier) {
  const char* value = std::getenv(variable);
  std::filesystem::path base;
  if (value != nullptr && *value != '\0' && value[0] == '/') {
    base = value;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return fail("could not resolve the home folder");
    base = std::filesystem::path(home) / home_default;
  }
  return base / identifier;
}

}  // namespace

Result<std::filesystem::path> local_app_data_dir(std::string_view identifier) {
  return xdg_dir("XDG_DATA_HOME", ".local/share", identifier);
}

Result<std::filesystem::path> roaming_app_data_dir(std::string_view identifier) {
  return xdg_dir("XDG_CONFIG_HOME", ".config", identifier);
}

}  // namespace kwenlo::paths
