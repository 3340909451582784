/*
 * Supplies the built-in configuration from constants: the security policy text, the updater
 * address, the main window, the whole app configuration, package information and the two icons.
 * make_app_config and make_package_info throw std::runtime_error when a parse of a constant fails.
 */
#include "lib/context/app_config.hpp"

#include <fmt/format.h>
#include <cstdint>
#include <stdexcept>

#include "lib/context/build_settings.hpp"
#include "platform/url/url.hpp"

// Raw RGBA pixel data linked in from outside; the only length given for it is the size used in the
// spans below.
extern "C" const std::uint8_t kwenlo_window_icon_rgba[];
extern "C" const std::uint8_t kwenlo_tray_icon_rgba[];

namespace kwenlo::app {
namespace {

constexpr std::string_view kDescription =
    "Kwenlo 是一款面向全球的即时通讯应用，提供加密传输与加密存储、支持私有化自托管部署，"
    "并集成在线文档与企业协作能力，帮助团队与个人安全高效地沟通与协作。";

}  // namespace

std::string_view identifier() {
  return settings::kIdentifier;
}

std::string security_policy() {
  const std::string web = settings::kWebHost;
  const std::string api = settings::kApiHost;
  const std::string cdn = settings::kCdnHost;
  const std::string domain = settings::kServiceDomain;
  // The eight {} fields are filled in order: the app scheme, the web host, the API host, the CDN
  // host, the service domain twice (for the https and wss wildcards), the S3 host pattern and the
  // REST host.
  return fmt::format(
      "default-src 'self' {}: asset: hotbundle:; "
      "script-src 'self' https://{}; "
      "connect-src 'self' https://{} https://{} https://*.{} wss://*.{} "
      "https://{} https://{}; "
      "img-src 'self' asset: http://asset.localhost blob: data: https:; "
      "media-src 'self' blob: data: https:; "
      "style-src 'self' 'unsafe-inline'; "
      "frame-src https: http:; "
      "child-src https: http: blob:",
      kAppScheme, web, api, cdn, domain, domain, settings::kS3HostPattern, settings::kRestApiHost);
}

std::string updater_endpoint() {
  // In fmt, each {{ or }} prints one brace, so {{{{target}}}} prints {{target}}. The address
  // therefore keeps double-braced placeholders for the reader of the updater endpoints to fill.
  return fmt::format(
      "https://{}/api/v1/app-update/{{{{target}}}}/{{{{arch}}}}/{{{{current_version}}}}",
      settings::kApiHost);
}

shell::WindowConfig make_window_config() {
  shell::WindowConfig window;
  window.title = std::string(kProductName);
  // The window opens at 1280 by 800, centred, and cannot be shrunk below 360 wide and 640 high.
  window.width = 1280;
  window.height = 800;
  window.min_width = 360;
  window.min_height = 640;
  window.center = true;
  window.theme = shell::Theme::Light;
  return window;
}

shell::AppConfig make_app_config() {
  shell::AppConfig config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kVersion);
  config.identifier = std::string(identifier());
  config.app.windows.push_back(make_window_config());
  config.app.security.csp = security_policy();
  config.app.security.asset_protocol_scope = {"**/*"};
  config.app.security.capabilities = {"notification-dev",
                                      "push-notifications",
                                      "http",
                                      "websocket",
                                      "macos-permissions",
                                      "clipboard",
                                      "os",
                                      "opener",
                                      "fs",
                                      "updater",
                                      "app",
                                      "device-info"};
  auto dev_url = url_parse("http://localhost:5210/");
  // A failure here is reported by the start-up sequence that waits for the context thread.
  if (!dev_url)
    throw std::runtime_error(fmt::format("invalid development address: {}", dev_url.error()));
  // The parsed form's text is stored, not the literal it came from.
  config.build.dev_url = dev_url->text;
  config.build.frontend_dist = "../dist";
  config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  config.bundle.license_file = "./windows/LICENSE.rtf";
  config.plugins["shell"] = Json{{"open", true}};
  Json updater = Json::object();
  // A one-entry endpoint list holding the address from updater_endpoint.
  updater["endpoints"] = Json::array({updater_endpoint()});
  updater["pubkey"] = settings::kUpdaterPubkey;
  updater["windows"] = Json{{"installMode", "passive"}};
  config.plugins["updater"] = std::move(updater);
  return config;
}

shell::PackageInfo make_package_info() {
  auto version = shell::SemVer::parse(kVersion);
  if (!version)
    throw std::runtime_error(fmt::format("invalid package version: {}", version.error()));
  return shell::PackageInfo{.name = std::string(kProductName),
                            .version = *version,
                            .authors = settings::kAuthors,
                            .description = kDescription,
                            .crate_name = kPackageIdentifier};
}

shell::RgbaImage default_window_icon() {
  // The span covers 256 * 256 * 4 = 262144 bytes, four per pixel.
  return {std::span<const std::uint8_t>(kwenlo_window_icon_rgba, 256 * 256 * 4), 256, 256};
}

shell::RgbaImage tray_icon_image() {
  // The span covers 512 * 512 * 4 = 1048576 bytes, four per pixel.
  return {std::span<const std::uint8_t>(kwenlo_tray_icon_rgba, 512 * 512 * 4), 512, 512};
}

}  // namespace kwenlo::app
