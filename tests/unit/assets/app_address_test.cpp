// Answers of the app address over the fixture table made by the build step.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "asset_test_support.hpp"
#include "fixture_assets.hpp"
#include "platform/shell/app_address.hpp"

namespace kwenlo::testing {
namespace {

using shell::SchemeResponse;

const shell::AppContext& fixture_context() {
  static const shell::AppContext context = context_over(generated::fixture_asset_tables);
  return context;
}

SchemeResponse ask(std::string_view uri) {
  return shell::answer_app_request(fixture_context(), "kwenlo", uri);
}

std::optional<std::string> header(const SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value.str();
  }
  return std::nullopt;
}

std::string fixture_file(std::string_view key) {
  return read_bytes(std::string(KWENLO_ASSET_FIXTURE_DIR) + std::string(key));
}

// The policy's directives by name, each with its sources in order.
std::map<std::string, std::vector<std::string>> directives(const std::string& policy) {
  std::map<std::string, std::vector<std::string>> out;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find("; ", start);
    if (end == std::string::npos) end = policy.size();
    std::istringstream words(policy.substr(start, end - start));
    std::string name;
    words >> name;
    auto& sources = out[name];
    for (std::string word; words >> word;) sources.push_back(word);
    start = end + 2;
  }
  return out;
}

struct Case {
  const char* uri;
  const char* answer_key;  // the file whose bytes (or page) answer the request
};

class Resolves : public ::testing::TestWithParam<Case> {};

TEST_P(Resolves, ToTheExpectedFile) {
  const Case& c = GetParam();
  const SchemeResponse response = ask(c.uri);
  ASSERT_EQ(response.status, 200) << c.uri;
  const std::string key = c.answer_key;
  const std::string expected = fixture_file(key);
  const std::string body = as_text(response.body);
  if (key.ends_with(".html")) {
    // Pages come back with their placeholders replaced; compare their titles and length class.
    const auto title = [](const std::string& text) {
      const auto a = text.find("<title>");
      const auto b = text.find("</title>");
      return a == std::string::npos ? std::string() : text.substr(a, b - a);
    };
    EXPECT_EQ(title(body), title(expected)) << c.uri;
    EXPECT_TRUE(header(response, "Content-Security-Policy").has_value()) << c.uri;
    // The policy carries this page's own inline hashes and no other page's.
    const auto hashes = fixture_context().assets->page_hashes(key);
    const auto policy = directives(*header(response, "Content-Security-Policy"));
    const auto& script_src = policy.at("script-src");
    for (const auto& hash : hashes) {
      EXPECT_NE(std::find(script_src.begin(), script_src.end(), hash.text), script_src.end())
          << c.uri << " lacks " << hash.text;
    }
    const auto count = std::count_if(script_src.begin(), script_src.end(),
                                     [](const auto& s) { return s.starts_with("'sha256-"); });
    EXPECT_EQ(static_cast<std::size_t>(count), hashes.size()) << c.uri;
  } else {
    EXPECT_EQ(body, expected) << c.uri;
    EXPECT_FALSE(header(response, "Content-Security-Policy").has_value()) << c.uri;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AppAddress, Resolves,
    ::testing::Values(
        // The root and the bare address.
        Case{"kwenlo://localhost/", "/index.html"}, Case{"kwenlo://localhost", "/index.html"},
        Case{"kwenlo://localhost/index.html", "/index.html"},
        // A folder path, with and without its slash, answers its index page.
        Case{"kwenlo://localhost/games/2048", "/games/2048/index.html"},
        Case{"kwenlo://localhost/games/2048/", "/games/2048/index.html"},
        // The ".html" step, then the application's page for routes that name no file.
        Case{"kwenlo://localhost/about", "/about.html"},
        Case{"kwenlo://localhost/index", "/index.html"},
        Case{"kwenlo://localhost/chat/42/messages", "/index.html"},
        Case{"kwenlo://localhost/games", "/index.html"},
        // Query and fragment are cut; the script comes back unchanged.
        Case{"kwenlo://localhost/assets/main.js?v=3#top", "/assets/main.js"},
        Case{"kwenlo://localhost/assets/main.js#a?b", "/assets/main.js"},
        Case{"kwenlo://localhost/about?x=/games/2048", "/about.html"},
        // Letter case matters: a different case names no file.
        Case{"kwenlo://localhost/INDEX.HTML", "/index.html"},
        Case{"kwenlo://localhost/Assets/main.js", "/index.html"},
        Case{"kwenlo://localhost/About", "/index.html"},
        // Percent-decoding before the key is made.
        Case{"kwenlo://localhost/docs%2Fread%20me.txt", "/docs/read me.txt"},
        Case{"kwenlo://localhost/docs/read%20me.txt", "/docs/read me.txt"},
        Case{"kwenlo://localhost/assets%2fmain.js", "/assets/main.js"},
        Case{"kwenlo://localhost/docs/%FF.txt", "/docs/\xEF\xBF\xBD.txt"},
        Case{"kwenlo://localhost/docs/%E2%82.txt", "/docs/\xEF\xBF\xBD.txt"},
        // Backslashes separate folders like slashes; empty and "." components vanish.
        Case{"kwenlo://localhost/games\\2048\\game.js", "/games/2048/game.js"},
        Case{"kwenlo://localhost/games%5C2048%5Cgame.js", "/games/2048/game.js"},
        Case{"kwenlo://localhost//assets/./main.js", "/assets/main.js"},
        // ".." stays as written and matches nothing.
        Case{"kwenlo://localhost/games/2048/../../assets/main.js", "/index.html"},
        Case{"kwenlo://localhost/%2E%2E/assets/main.js", "/index.html"},
        // Another scheme's address is not this one's: an empty path.
        Case{"hotbundle://localhost/assets/main.js", "/index.html"}));

TEST(AppAddress, NonHtmlAnswersCarryTheirMediaType) {
  EXPECT_EQ(header(ask("kwenlo://localhost/assets/main.js"), "Content-Type"), "text/javascript");
  EXPECT_EQ(header(ask("kwenlo://localhost/assets/style.css"), "Content-Type"), "text/css");
  EXPECT_EQ(header(ask("kwenlo://localhost/docs/read%20me.txt"), "Content-Type"),
            "text/plain; charset=utf-8");
  EXPECT_EQ(header(ask("kwenlo://localhost/"), "Content-Type"), "text/html; charset=utf-8");
}

TEST(AppAddress, PageAnswerExtendsTheConfiguredPolicy) {
  const SchemeResponse response = ask("kwenlo://localhost/");
  const auto policy_text = header(response, "Content-Security-Policy");
  ASSERT_TRUE(policy_text.has_value());
  const auto policy = directives(*policy_text);
  const auto configured = directives(fixture_context().config.app.security.csp);

  // Directives other than the two extended ones are as configured.
  EXPECT_EQ(policy.size(), configured.size());
  for (const auto& [name, sources] : configured) {
    if (name == "script-src" || name == "style-src") continue;
    EXPECT_EQ(policy.at(name), sources) << name;
  }
  // script-src: the configured sources, then the script hashes, then the page's inline hashes
  // (the page has no script placeholder, so no nonce).
  std::vector<std::string> script_src = configured.at("script-src");
  for (const auto& hash : fixture_context().assets->page_hashes("/index.html")) {
    script_src.emplace_back(hash.text);
  }
  EXPECT_EQ(policy.at("script-src"), script_src);

  // style-src: the configured sources and one nonce, the one written into the page.
  const auto& style_src = policy.at("style-src");
  ASSERT_EQ(style_src.size(), configured.at("style-src").size() + 1);
  const std::string& nonce_source = style_src.back();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(nonce_source, match, std::regex("'nonce-([0-9]+)'")))
      << nonce_source;
  const std::string body = as_text(response.body);
  EXPECT_NE(body.find("<style nonce=\"" + match[1].str() + "\">"), std::string::npos);
  EXPECT_EQ(body.find(shell::kStyleNoncePlaceholder), std::string::npos);
}

TEST(AppAddress, EveryAnswerDrawsFreshNoncesAndLeavesNoPlaceholder) {
  std::set<std::string> seen;
  for (int round = 0; round < 2; ++round) {
    const SchemeResponse response = ask("kwenlo://localhost/nonces.html");
    const std::string body = as_text(response.body);
    EXPECT_EQ(body.find(shell::kStyleNoncePlaceholder), std::string::npos);
    EXPECT_EQ(body.find(shell::kScriptNoncePlaceholder), std::string::npos);
    const auto policy = directives(*header(response, "Content-Security-Policy"));

    // Two script placeholders: two nonces after 'self' and the configured web host, in page
    // order, then the hashes.
    const auto& script_src = policy.at("script-src");
    std::vector<std::string> nonces;
    for (const auto& source : script_src) {
      if (source.starts_with("'nonce-")) nonces.push_back(source.substr(7, source.size() - 8));
    }
    ASSERT_EQ(nonces.size(), 2u);
    EXPECT_EQ(script_src[2], "'nonce-" + nonces[0] + "'");
    EXPECT_EQ(script_src[3], "'nonce-" + nonces[1] + "'");
    const auto first = body.find("<script nonce=\"" + nonces[0] + "\">window.a");
    const auto second = body.find("<script nonce=\"" + nonces[1] + "\">window.b");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);

    const auto& style_src = policy.at("style-src");
    ASSERT_TRUE(style_src.back().starts_with("'nonce-"));
    const std::string style_nonce = style_src.back().substr(7, style_src.back().size() - 8);
    EXPECT_NE(body.find("<style nonce=\"" + style_nonce + "\">"), std::string::npos);

    for (const auto& nonce : {nonces[0], nonces[1], style_nonce}) {
      EXPECT_TRUE(seen.insert(nonce).second) << "nonce drawn twice: " << nonce;
    }
  }
  EXPECT_EQ(seen.size(), 6u);
}

TEST(AppAddress, PageWithoutInlineScriptsStillListsEveryScriptHash) {
  const auto policy =
      directives(*header(ask("kwenlo://localhost/games/2048/"), "Content-Security-Policy"));
  const auto& script_src = policy.at("script-src");
  for (const auto& hash : generated::fixture_asset_tables.script_hashes) {
    EXPECT_NE(std::find(script_src.begin(), script_src.end(), hash.text), script_src.end());
  }
  EXPECT_EQ(script_src.size(), 2u + generated::fixture_asset_tables.script_hashes.size());
  // No placeholder on this page, so style-src stays as configured.
  EXPECT_EQ(policy.at("style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
}

TEST(AppAddress, PageTextThatIsNotUtf8IsRepaired) {
  const std::string body = as_text(ask("kwenlo://localhost/latin1.html").body);
  EXPECT_NE(body.find("caf\xEF\xBF\xBD</title>"), std::string::npos) << body;
  EXPECT_NE(body.find("caf\xEF\xBF\xBD \xEF\xBF\xBD</body>"), std::string::npos) << body;
}

// The policy may lack the directives the shell extends, or lack 'self' in them.
TEST(AppAddress, MissingDirectivesAreCreatedWithSelf) {
  shell::AppContext context = context_over(generated::fixture_asset_tables);
  context.config.app.security.csp = "default-src 'none'; style-src https://fonts.example";
  const SchemeResponse response =
      shell::answer_app_request(context, "kwenlo", "kwenlo://localhost/nonces.html");
  const auto policy = directives(*header(response, "Content-Security-Policy"));
  EXPECT_EQ(policy.at("default-src"), (std::vector<std::string>{"'none'"}));
  ASSERT_GE(policy.at("script-src").size(), 3u);
  EXPECT_EQ(policy.at("script-src")[0], "'self'");
  EXPECT_TRUE(policy.at("script-src")[1].starts_with("'nonce-"));
  const auto& style_src = policy.at("style-src");
  ASSERT_EQ(style_src.size(), 3u);
  EXPECT_EQ(style_src[0], "https://fonts.example");
  EXPECT_EQ(style_src[1], "'self'");
  EXPECT_TRUE(style_src[2].starts_with("'nonce-"));
}

TEST(AppAddress, NothingIsAnsweredWhenTheTableLacksTheApplicationsPage) {
  shell::AppContext context;
  context.config = app::make_app_config();
  context.assets = std::make_unique<app::EmbeddedAssets>(app::AssetTables{});
  EXPECT_EQ(shell::answer_app_request(context, "kwenlo", "kwenlo://localhost/").status, 404);
}

}  // namespace
}  // namespace kwenlo::testing
