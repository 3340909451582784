// The built-in page as the application's own table serves it.
#include <gtest/gtest.h>

#include "asset_test_support.hpp"
#include "lib/context/context_builder.hpp"
#include "platform/shell/app_address.hpp"

namespace kwenlo::testing {
namespace {

// Built once on first call over the program's own embedded table and shared by every test in this
// file.
const shell::AppContext& app_context() {
  static const shell::AppContext context = context_over(app::embedded_assets().tables());
  return context;
}

shell::SchemeResponse ask(std::string_view path) {
  return shell::answer_app_request(app_context(), app::kAppScheme,
                                   std::string("kwenlo://localhost") + std::string(path));
}

// Returns an empty string for an absent header, so a missing header fails any comparison with a
// non-empty expected value.
std::string header(const shell::SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value.str();
  }
  return {};
}

TEST(BuiltinPage, ShowsProductAndVersionUnderItsPolicy) {
  const auto response = ask("/");
  ASSERT_EQ(response.status, 200);
  const std::string body = as_text(response.body);
  EXPECT_NE(body.find("<title>Kwenlo</title>"), std::string::npos);
  EXPECT_NE(body.find("1.2.16"), std::string::npos);
  EXPECT_NE(body.find("<script type=\"module\" src=\"/assets/main.js\">"), std::string::npos);
  EXPECT_EQ(body.find(shell::kStyleNoncePlaceholder), std::string::npos);

  const std::string policy = header(response, "Content-Security-Policy");
  // The page carries a style placeholder, so one nonce follows the configured 'self' and
  // 'unsafe-inline'.
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' 'nonce-"), std::string::npos) << policy;
  // One inline script, listed after the hashes of the script files (main.js and the modules
  // under /host/).
  const auto hashes = app_context().assets->page_hashes("/index.html");
  // At least two script-file hashes plus the one inline script.
  ASSERT_GE(hashes.size(), 3u);
  std::string listed(hashes[0].text);
  // Joining with single spaces makes the find below require the hashes to appear together and in
  // page_hashes order, not merely somewhere in the policy.
  for (std::size_t i = 1; i < hashes.size(); ++i) listed += " " + std::string(hashes[i].text);
  EXPECT_NE(policy.find(listed), std::string::npos) << policy;
}

TEST(BuiltinPage, MainScriptAnswersTheTraysShowEvent) {
  const auto response = ask("/assets/main.js");
  ASSERT_EQ(response.status, 200);
  EXPECT_EQ(header(response, "Content-Type"), "text/javascript");
  const std::string script = as_text(response.body);
  EXPECT_NE(script.find("listen(\"tray-action\""), std::string::npos);
  EXPECT_NE(script.find("invoke(\"tray_show_window\", { windowLabel: \"main\" })"),
            std::string::npos);
  EXPECT_NE(script.find("window.__KWENLO_IPC__"), std::string::npos);
}

TEST(BuiltinPage, CarriesItsIcons) {
  const auto icon = ask("/favicon.ico");
  ASSERT_GE(icon.body.size(), 6u);
  EXPECT_EQ(header(icon, "Content-Type"), "image/vnd.microsoft.icon");
  // An ICO header starts with a zero reserved word, then type 1 for an icon.
  EXPECT_EQ(std::vector<std::uint8_t>(icon.body.begin(), icon.body.begin() + 4),
            (std::vector<std::uint8_t>{0, 0, 1, 0}));
  const auto logo = ask("/logo.png");
  ASSERT_GE(logo.body.size(), 8u);
  EXPECT_EQ(header(logo, "Content-Type"), "image/png");
  // The PNG signature starts with byte 0x89 followed by "PNG".
  EXPECT_EQ(as_text(std::vector<std::uint8_t>(logo.body.begin(), logo.body.begin() + 4)),
            "\x89PNG");
}

// The context record's boxed copy of the provider reads the program's own table.
TEST(BuiltinPage, ContextRecordsProviderFindsEveryKeyOfTheTable) {
  // The record is copied, and build_context makes the context from that copy, so lookups go
  // through the context's own provider.
  const app::EmbeddedAssets record = app::embedded_assets();
  const shell::AppContext context = app::build_context(record);
  const auto& tables = record.tables();
  ASSERT_GE(tables.assets.entries.size(), 4u);
  for (const auto& entry : tables.assets.entries) {
    EXPECT_TRUE(context.assets->get(entry.key).has_value()) << entry.key;
  }
  // Checked by name because the app address falls back to this page for routes that name no file.
  EXPECT_TRUE(context.assets->get("/index.html").has_value());
  // The script files' hashes (main.js and the modules under /host/), then the inline script's.
  EXPECT_GE(context.assets->page_hashes("/index.html").size(), 3u);
}

}  // namespace
}  // namespace kwenlo::testing
