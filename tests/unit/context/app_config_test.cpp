/*
 * Checks that the app's built-in settings hold their expected values, with every test building its
 * own fresh config or package info so nothing carries over between tests. The security policy
 * string is cut by two local helpers into directives, each one a name followed by its sources, and
 * then checked by directive order and by chosen sources. Other tests check the single window's
 * size and flags, the identity, security, build and bundle sections, the shell and updater plugin
 * settings, the package version ordering, and the two embedded icons as fully opaque RGBA images.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "lib/context/app_config.hpp"
#include "lib/context/build_settings.hpp"

namespace kwenlo::app {
namespace {

// Stream extraction splits on any run of whitespace, so repeated blanks add no empty words, and
// empty or all-blank text gives an empty vector.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Directives split at "; ", then at blanks: name followed by sources.
std::vector<std::vector<std::string>> directives(const std::string& policy) {
  std::vector<std::vector<std::string>> out;
  std::size_t start = 0;
  for (;;) {
    // For the last directive find returns npos, and end - start is then huge, so substr takes the
    // rest of the string. For example, "a b; c" gives "a b" (end 3), then "c" from start 5.
    auto end = policy.find("; ", start);
    out.push_back(words(policy.substr(start, end - start)));
    // The break comes after the push, so a policy with no "; " still yields one directive, and a
    // trailing "; " would yield one empty directive.
    if (end == std::string::npos) break;
    // The 2 skips both the semicolon and the blank after it.
    start = end + 2;
  }
  return out;
}

TEST(AppConfig, PolicyHasEightDirectivesInOrder) {
  auto parts = directives(security_policy());
  std::vector<std::string> names;
  // front() relies on every directive having at least its name.
  for (const auto& d : parts) names.push_back(d.front());
  // The whole list is compared, so an extra, missing or reordered directive fails, and the indices
  // up to parts[7] below depend on there being exactly eight.
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "script-src", "connect-src", "img-src",
                                             "media-src", "style-src", "frame-src", "child-src"}));
  EXPECT_EQ(parts[0],
            (std::vector<std::string>{"default-src", "'self'", "kwenlo:", "asset:", "hotbundle:"}));
  // script-src holds exactly two sources before nonces and hashes are added.
  EXPECT_EQ(parts[1], (std::vector<std::string>{"script-src", "'self'",
                                                std::string("https://") + settings::kWebHost}));
  // The count includes the name, so connect-src has seven sources; index 5 is the fifth source.
  EXPECT_EQ(parts[2].size(), 8u);
  EXPECT_EQ(parts[2][5], std::string("wss://*.") + settings::kServiceDomain);
  EXPECT_EQ(parts[3],
            (std::vector<std::string>{"img-src", "'self'", "asset:", "http://asset.localhost",
                                      "blob:", "data:", "https:"}));
  EXPECT_EQ(parts[7], (std::vector<std::string>{"child-src", "https:", "http:", "blob:"}));
}

TEST(AppConfig, WindowIsTheOneMainWindow) {
  auto config = make_app_config();
  // ASSERT ends the test here, so windows[0] is never read from an empty list.
  ASSERT_EQ(config.app.windows.size(), 1u);
  const auto& w = config.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Kwenlo");  // the product name alone
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 360);
  EXPECT_EQ(w.min_height, 640);
  // No upper bound is set, while the minimum of 360 by 640 still applies.
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_FALSE(w.max_height.has_value());
  EXPECT_TRUE(w.center);
  EXPECT_EQ(w.theme, shell::Theme::Light);
  EXPECT_TRUE(w.resizable && w.visible && w.decorations && w.create);
  EXPECT_FALSE(w.use_https_scheme || w.fullscreen || w.maximized || w.incognito);
}

TEST(AppConfig, IdentitySecurityAndBundleSections) {
  auto config = make_app_config();
  EXPECT_EQ(config.product_name, "Kwenlo");
  EXPECT_EQ(config.version, "1.2.16");
  // The identifier is checked only by its length of 16 and its two dots, which mean three
  // segments, not by its text.
  EXPECT_EQ(config.identifier.size(), 16u);
  EXPECT_EQ(std::count(config.identifier.begin(), config.identifier.end(), '.'), 2);
  EXPECT_EQ(config.app.security.asset_protocol_scope, std::vector<std::string>{"**/*"});
  // Only the count and the two ends are fixed, so a reordering in the middle of the list still
  // passes.
  EXPECT_EQ(config.app.security.capabilities.size(), 12u);
  EXPECT_EQ(config.app.security.capabilities.front(), "notification-dev");
  EXPECT_EQ(config.app.security.capabilities.back(), "device-info");
  EXPECT_FALSE(config.app.with_global_object);
  EXPECT_EQ(config.build.dev_url, "http://localhost:5210/");
  EXPECT_EQ(config.build.frontend_dist, "../dist");
  EXPECT_EQ(config.bundle.icons.size(), 5u);
  EXPECT_EQ(config.bundle.license_file, "./windows/LICENSE.rtf");
}

TEST(AppConfig, HostServiceSettings) {
  auto config = make_app_config();
  ASSERT_EQ(config.plugins.size(), 2u);
  EXPECT_EQ(config.plugins.at("shell"), Json({{"open", true}}));
  const Json& updater = config.plugins.at("updater");
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const std::string endpoint = updater.at("endpoints")[0];
  EXPECT_TRUE(endpoint.starts_with(std::string("https://") + settings::kApiHost));
  EXPECT_TRUE(endpoint.ends_with("/api/v1/app-update/{{target}}/{{arch}}/{{current_version}}"));
  // The endpoint must end exactly at current_version, with no bundle_type placeholder anywhere.
  EXPECT_EQ(endpoint.find("{{bundle_type}}"), std::string::npos);
  EXPECT_EQ(updater.at("windows"), Json({{"installMode", "passive"}}));
  // The public key is the base64 text of a two-line minisign key file.
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : updater.items()) keys.push_back(k);
  // The keys are compared in the order items() yields them, which fixes both the exact set of
  // three keys and their order.
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
}

TEST(AppConfig, PackageInformation) {
  auto info = make_package_info();
  EXPECT_EQ(info.name, "Kwenlo");
  EXPECT_EQ(info.version, *shell::SemVer::parse("1.2.16"));
  // 1.2.16 > 1.2.9 holds only if the patch fields are compared as numbers (16 > 9); compared as
  // text, "16" would sort before "9".
  EXPECT_GT(info.version, *shell::SemVer::parse("1.2.9"));
  EXPECT_EQ(info.crate_name, "dovrin-app");
  EXPECT_NE(info.description.find("Kwenlo"), std::string_view::npos);
}

TEST(AppConfig, IconsAreOpaqueRgbaOfTheirSizes) {
  struct Case {
    shell::RgbaImage image;
    std::uint32_t size;
  };
  for (const auto& [image, size] :
       {Case{default_window_icon(), 256}, Case{tray_icon_image(), 512}}) {
    EXPECT_EQ(image.width, size);
    EXPECT_EQ(image.height, size);
    // For the window icon this is 256 * 256 * 4 = 262144 bytes. ASSERT keeps the alpha scan below
    // inside the buffer.
    ASSERT_EQ(image.rgba.size(), std::size_t{size} * size * 4);
    std::size_t transparent = 0;
    // Starting at 3 and stepping by 4 visits only the alpha byte of each pixel.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) transparent += image.rgba[i] != 255;
    EXPECT_EQ(transparent, 0u);
    // Not a flat fill: the logo is drawn.
    EXPECT_NE(std::count(image.rgba.begin(), image.rgba.end(), image.rgba[0]),
              static_cast<std::ptrdiff_t>(image.rgba.size() / 4));
  }
}

}  // namespace
}  // namespace kwenlo::app
