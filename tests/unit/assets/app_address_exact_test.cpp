// Every page answer, byte for byte, against the preparation rule written out step by step here:
// the handler keeps each page's policy between answers and only splices the nonces into it, and
// neither that nor the page text's fast path may change a byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "asset_test_support.hpp"
#include "fixture_assets.hpp"
#include "platform/shell/app_address.hpp"
#include "platform/text/utf8.hpp"

namespace kwenlo::testing {
namespace {

// One policy directive: its name and its source words in order, duplicates and empty words kept.
struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// The rule: split at ";", trim, split at single blanks; then for script-src and style-src
// replace each placeholder (from the start, one kind after the other) by the next nonce and
// extend the directive; join with "; ".
struct Expected {
  // The page text after nonce substitution, and the joined header value.
  std::string body;
  std::string policy;
};

// next is the nonce counter and advances once per placeholder found, script placeholders first.
Expected prepare_by_the_rule(std::string text, const std::string& configured,
                             const std::vector<shell::CspHash>& hashes, std::uint64_t& next) {
  std::vector<Directive> policy;
  std::size_t start = 0;
  // <= lets an empty policy or one ending in ";" yield a final empty part, which the blank check
  // skips.
  while (start <= configured.size()) {
    std::size_t end = configured.find(';', start);
    if (end == std::string::npos) end = configured.size();
    std::string part = configured.substr(start, end - start);
    start = end + 1;
    const auto first = part.find_first_not_of(" \t\r\n\f");
    // Blank parts, as between ";;", give no directive.
    if (first == std::string::npos) continue;
    part = part.substr(first, part.find_last_not_of(" \t\r\n\f") - first + 1);
    Directive directive;
    std::size_t word = 0;
    for (bool named = false;;) {
      // Splits at single spaces only, so "script-src  'self'" gives the sources "" and "'self'",
      // and joining restores the double blank.
      const std::size_t blank = std::min(part.find(' ', word), part.size());
      (named ? directive.sources.emplace_back() : directive.name) = part.substr(word, blank - word);
      named = true;
      if (blank == part.size()) break;
      word = blank + 1;
    }
    policy.push_back(directive);
  }
  // All script placeholders are replaced before any style one, so a page with one of each gets
  // script nonce 1 and style nonce 2 whatever their order in the text.
  for (const auto kind : {shell::CspHash::Kind::Script, shell::CspHash::Kind::Style}) {
    const bool script = kind == shell::CspHash::Kind::Script;
    const std::string placeholder(script ? shell::kScriptNoncePlaceholder
                                         : shell::kStyleNoncePlaceholder);
    std::vector<std::string> added;
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at)) {
      const std::string nonce = std::to_string(next++);
      text.replace(at, placeholder.size(), nonce);
      // The search resumes after the inserted nonce, which is therefore never rescanned.
      at += nonce.size();
      added.push_back("'nonce-" + nonce + "'");
    }
    // The page's inline hashes follow its nonces in the directive.
    for (const auto& hash : hashes) {
      if (hash.kind == kind) added.emplace_back(hash.text);
    }
    // A kind with no placeholders and no hashes leaves the policy unchanged.
    if (added.empty()) continue;
    const std::string name = script ? "script-src" : "style-src";
    auto it = std::find_if(policy.begin(), policy.end(),
                           [&](const Directive& d) { return d.name == name; });
    // A missing directive is appended at the end; when a name occurs twice, only the first is
    // extended.
    if (it == policy.end()) it = policy.insert(policy.end(), Directive{name, {}});
    if (std::find(it->sources.begin(), it->sources.end(), "'self'") == it->sources.end()) {
      it->sources.emplace_back("'self'");
    }
    it->sources.insert(it->sources.end(), added.begin(), added.end());
  }
  std::string joined;
  for (const auto& directive : policy) {
    if (!joined.empty()) joined += "; ";
    joined += directive.name;
    for (const auto& source : directive.sources) joined += " " + source;
  }
  return {text, joined};
}

// Fixture keys begin with "/", so they append straight to the folder path.
std::string fixture_file_text(std::string_view key) {
  return read_bytes(std::string(KWENLO_ASSET_FIXTURE_DIR) + std::string(key));
}

// Nonces 1, 2, 3, … in the order the handler asks for them.
shell::NonceSource counting(std::uint64_t& next) {
  // Each slot takes the next number whatever the span's size, so batching does not change the
  // sequence.
  return [&next](std::span<std::uint64_t> out) {
    for (auto& value : out) value = next++;
  };
}

TEST(AppAddressExact, EveryPageMatchesTheRuleByteForByte) {
  const std::vector<std::string> policies = {
      shell::AppContext().config.app.security.csp,  // empty
      app::make_app_config().app.security.csp,
      "default-src 'none'; style-src https://fonts.example",
      " script-src  'self'  https://a.example ;;style-src 'self';\tstyle-src x ",
  };
  for (const auto& configured : policies) {
    // A fresh context and handler for each policy, with the counter restarted at 1.
    shell::AppContext context = context_over(generated::fixture_asset_tables);
    context.config.app.security.csp = configured;
    std::uint64_t next = 1;
    const shell::AppAddress handler(context, "kwenlo", counting(next));
    for (const auto& entry : generated::fixture_asset_tables.assets.entries) {
      const std::string key(entry.key);
      if (!key.ends_with(".html")) continue;
      // Twice: the first answer makes the page's policy, the second reuses it.
      for (int round = 0; round < 2; ++round) {
        // The rule runs on a copy of the counter; the handler must then leave next at the same
        // place, having drawn exactly one nonce per placeholder.
        std::uint64_t expected_next = next;
        const Expected expected =
            prepare_by_the_rule(text::utf8_lossy(fixture_file_text(key)), configured,
                                context.assets->page_hashes(key), expected_next);
        const shell::SchemeResponse response = handler.answer("kwenlo://localhost" + key);
        ASSERT_EQ(response.status, 200) << key;
        EXPECT_EQ(as_text(response.body), expected.body) << key << " under " << configured;
        // headers[1] is the policy header; headers[0] is not checked here.
        ASSERT_EQ(response.headers.size(), 2u);
        EXPECT_EQ(response.headers[1].first, "Content-Security-Policy");
        EXPECT_EQ(response.headers[1].second, expected.policy) << key << " under " << configured;
        EXPECT_EQ(next, expected_next) << key;
      }
    }
  }
}

TEST(AppAddressExact, NothingIsChangedWhenTheConfigurationForbidsIt) {
  shell::AppContext context = context_over(generated::fixture_asset_tables);
  context.config.app.security.csp = "script-src 'self';  style-src x";
  context.config.app.security.dangerous_disable_asset_csp_modification = true;
  const shell::AppAddress handler(context, "kwenlo");
  const auto response = handler.answer("kwenlo://localhost/nonces.html");
  // The body keeps its placeholders byte for byte, yet the policy below is still normalised: the
  // double blank after ";" is gone.
  EXPECT_EQ(as_text(response.body), fixture_file_text("/nonces.html"));
  EXPECT_EQ(response.headers[1].second, "script-src 'self'; style-src x");
}

TEST(AppAddressExact, BatchedNoncesAreHandedOutOnceEach) {
  shell::BatchedSystemNonces nonces;
  std::set<std::uint64_t> seen;
  std::vector<std::uint64_t> answer(7);
  for (int round = 0; round < 30; ++round) {  // 210 numbers: several batches
    nonces(answer);
    seen.insert(answer.begin(), answer.end());
  }
  // Any repeat, within a batch or across batches, would leave fewer than 210 distinct values.
  EXPECT_EQ(seen.size(), 210u);
}

}  // namespace
}  // namespace kwenlo::testing
