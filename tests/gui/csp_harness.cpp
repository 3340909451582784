// Serves a page of a table made by the asset table build step through the real GTK shell's app
// address and checks that WebKit enforces the security policy the shell prepared for it: inline
// scripts listed by hash run, an inline script or handler that is not listed is refused, the
// style element with the style placeholder is allowed by its fresh nonce, one without is not,
// and no placeholder reaches the page.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "csp_page_assets.hpp"
#include "harness_support.hpp"
#include "lib/context/embedded_assets.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/shell/app_address.hpp"

namespace kwenlo::guitest {
namespace {

constexpr const char* kConfiguredPolicy = "default-src 'self'";

struct Outcome {
  int exit_code = -1;
  Json seen;                             // what the page reported
  std::vector<std::string> page_hashes;  // the table's hashes for "/index.html"
} outcome;

int run_application(int argc, char** argv) {
  shell::WindowConfig window;
  window.title = "Policy harness";
  window.url = "index.html";
  shell::AppContext context = make_context({window}, {});
  context.config.app.security.csp = kConfiguredPolicy;
  context.assets = std::make_unique<app::EmbeddedAssets>(generated::csp_page_asset_tables);
  for (const auto& hash : context.assets->page_hashes("/index.html")) {
    outcome.page_hashes.emplace_back(hash.text);
  }

  shell::HostBuilder description;
  description.host_set_command_dispatcher([](shell::App& app, shell::CommandCall& call) {
    if (call.name != "report") return false;
    if (const Json* args = std::get_if<Json>(&call.args)) outcome.seen = *args;
    command_respond(call, nullptr);
    app.exit(0);
    return true;
  });

  return build_and_run(argc, argv, std::move(description), std::move(context));
}

std::string text_of(const Json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// The values of the nonce attributes in an HTML text, in document order.
std::vector<std::string> nonce_attributes(const std::string& html) {
  static const std::regex kNonce(R"re(nonce="([^"]*)")re");
  std::vector<std::string> values;
  for (std::sregex_iterator it(html.begin(), html.end(), kNonce), end; it != end; ++it) {
    values.push_back((*it)[1]);
  }
  return values;
}

bool all_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

TEST(PolicyInWebKit, PageRanAndReported) {
  EXPECT_EQ(outcome.exit_code, 0) << "0: reported, 3: no report within 60 s";
  ASSERT_TRUE(outcome.seen.is_object()) << outcome.seen.dump();
  EXPECT_FALSE(outcome.seen.contains("error")) << outcome.seen.dump();
  // Both inline scripts of the page are in the table's list, so the premise holds.
  EXPECT_EQ(outcome.page_hashes.size(), 2U);
}

TEST(PolicyInWebKit, ListedInlineScriptsRun) {
  EXPECT_EQ(outcome.seen.value("firstScriptRan", false), true);
  EXPECT_EQ(outcome.seen.value("secondScriptRan", false), true);
}

TEST(PolicyInWebKit, UnlistedInlineScriptAndHandlerAreRefused) {
  EXPECT_EQ(outcome.seen.value("madeScriptRan", true), false);
  EXPECT_EQ(outcome.seen.value("handlerRan", true), false);
}

TEST(PolicyInWebKit, StyleElementWithTheFreshNonceAppliesAndOneWithoutDoesNot) {
  EXPECT_EQ(text_of(outcome.seen["withNonceColor"]), "rgb(10, 20, 30)");
  EXPECT_NE(text_of(outcome.seen["withoutNonceColor"]), "rgb(40, 50, 60)");
}

TEST(PolicyInWebKit, RefusalsAreReportedAsViolationsOfThePolicy) {
  std::vector<std::string> directives;
  for (const auto& violation : outcome.seen["violations"]) {
    directives.push_back(text_of(violation["directive"]));
  }
  auto count = [&](const std::string& prefix) {
    return std::count_if(directives.begin(), directives.end(),
                         [&](const std::string& d) { return d.starts_with(prefix); });
  };
  EXPECT_EQ(count("script-src"), 2) << outcome.seen["violations"].dump();  // script and handler
  EXPECT_EQ(count("style-src"), 1) << outcome.seen["violations"].dump();
}

TEST(PolicyInWebKit, NoPlaceholderReachesThePage) {
  const std::string html = text_of(outcome.seen["html"]);
  ASSERT_FALSE(html.empty());
  for (std::string_view placeholder :
       {shell::kScriptNoncePlaceholder, shell::kStyleNoncePlaceholder}) {
    EXPECT_EQ(html.find(placeholder), std::string::npos) << placeholder;
  }
  EXPECT_TRUE(all_digits(text_of(outcome.seen["scriptNonce"]))) << outcome.seen["scriptNonce"];
  EXPECT_TRUE(all_digits(text_of(outcome.seen["styleNonce"]))) << outcome.seen["styleNonce"];
}

TEST(PolicyInWebKit, AnotherAnswerCarriesItsOwnNoncesAndTheListedHashes) {
  const Json& again = outcome.seen["again"];
  ASSERT_TRUE(again.is_object()) << outcome.seen.dump();
  EXPECT_EQ(again["status"], 200);
  const std::string policy = text_of(again["policy"]);
  const std::string body = text_of(again["body"]);
  EXPECT_TRUE(policy.starts_with(kConfiguredPolicy)) << policy;

  const auto nonces = nonce_attributes(body);
  ASSERT_EQ(nonces.size(), 2U) << body;
  for (const auto& nonce : nonces) {
    EXPECT_TRUE(all_digits(nonce)) << nonce;
    EXPECT_NE(policy.find("'nonce-" + nonce + "'"), std::string::npos) << policy;
  }
  // Fresh for every answer: none of the page's own nonces comes again.
  EXPECT_NE(nonces[0], text_of(outcome.seen["scriptNonce"]));
  EXPECT_NE(nonces[1], text_of(outcome.seen["styleNonce"]));
  for (const auto& hash : outcome.page_hashes) {
    EXPECT_NE(policy.find(hash), std::string::npos) << hash << " in " << policy;
  }
}

}  // namespace
}  // namespace kwenlo::guitest

int main(int argc, char** argv) {
  using namespace kwenlo::guitest;
  outcome.exit_code = run_application(argc, argv);
  std::printf("page report: %s\n", outcome.seen.dump().c_str());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
