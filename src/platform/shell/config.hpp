#pragma once
// The shell's configuration schema: the application record, its one window entry and the
// package information. The application fills these from its built-in constants; the shell
// only reads them.
#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/shell/result.hpp"

namespace kwenlo::shell {

enum class Theme { Light, Dark };

// Window keys this shell understands; keys left at the shell's default are kept so the
// record states the whole window, as the configuration does.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  bool create = true;
  std::string title = "webview shell";
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  std::optional<Theme> theme;  // none: follow the system
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool decorations = true;
  bool shadow = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool drag_drop_enabled = true;
  bool allow_link_preview = true;
  bool general_autofill_enabled = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  bool disable_input_accessory_view = false;
  std::string title_bar_style = "visible";
  std::string scroll_bar_style = "default";
  std::optional<std::string> user_agent;
  std::optional<std::string> data_directory;
  std::optional<std::string> additional_browser_args;
  bool operator==(const WindowConfig&) const = default;
};

struct SecurityConfig {
  std::string csp;                      // the policy text
  std::optional<std::string> dev_csp;   // absent
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  std::vector<std::string> asset_protocol_scope;  // allowed path patterns
  bool asset_protocol_enabled = true;
  std::vector<std::string> capabilities;  // capability identifiers, in order
  bool operator==(const SecurityConfig&) const = default;
};

struct AppSection {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool macos_private_api = false;
  bool with_global_object = false;
  bool enable_gtk_app_id = false;
  bool operator==(const AppSection&) const = default;
};

struct BuildConfig {
  std::string dev_url;          // parsed and normalised when the record is built
  std::string frontend_dist;    // the embedded frontend folder
  bool operator==(const BuildConfig&) const = default;
};

struct BundleConfig {
  std::vector<std::string> icons;
  std::string license_file;
  bool operator==(const BundleConfig&) const = default;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  AppSection app;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, Json> plugins;  // host-service settings by service name
  bool operator==(const AppConfig&) const = default;
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release text, empty when none
  std::string build;  // build metadata, ignored by comparisons
  static Result<SemVer> parse(std::string_view text);
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string_view authors;      // refers to program constants
  std::string_view description;
  std::string_view crate_name;   // the package identifier
  bool operator==(const PackageInfo&) const = default;
};

// Raw 8-bit RGBA pixels in rows from the top; refers to pixels in the program image.
struct RgbaImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace kwenlo::shell
