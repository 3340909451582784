#pragma once
// The built-in configuration, package information and default window icon.
#include <string>
#include <string_view>

#include "platform/shell/config.hpp"

namespace kwenlo::app {

inline constexpr std::string_view kProductName = "Kwenlo";
inline constexpr std::string_view kVersion = "1.2.16";
inline constexpr std::string_view kPackageIdentifier = "dovrin-app";
// The shell's own scheme, under which it serves the embedded web application.
inline constexpr std::string_view kAppScheme = "kwenlo";

std::string_view identifier();
std::string security_policy();
std::string updater_endpoint();

shell::WindowConfig make_window_config();
shell::AppConfig make_app_config();
shell::PackageInfo make_package_info();
shell::RgbaImage default_window_icon();  // 256 by 256, opaque
shell::RgbaImage tray_icon_image();      // 512 by 512, opaque

}  // namespace kwenlo::app
