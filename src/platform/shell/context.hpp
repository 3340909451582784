#pragma once
// Everything the shell needs to start an application, built once and read-only afterwards.
#include <memory>
#include <optional>
#include <vector>

#include "platform/shell/access.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/config.hpp"

namespace kwenlo::shell {

struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  std::optional<std::vector<std::uint8_t>> app_icon;       // absent
  std::optional<RgbaImage> default_window_icon;
  std::optional<RgbaImage> tray_icon;                      // absent: the tray makes its own
  std::unique_ptr<AccessGuard> access_guard;               // boxed: it holds locks
  std::unique_ptr<AssetProvider> assets;
  std::optional<std::vector<std::string>> plugin_global_api_scripts;  // absent

  AppContext() = default;
  AppContext(AppContext&&) = default;
  AppContext& operator=(AppContext&&) = default;
  AppContext(const AppContext&) = delete;  // moved, never copied
  AppContext& operator=(const AppContext&) = delete;
};

}  // namespace kwenlo::shell
