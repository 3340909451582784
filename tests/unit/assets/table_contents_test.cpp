// What the build step puts into a table: every file, its bytes, the script hashes and the
// page map, checked against the fixture folder itself.
#include <gtest/gtest.h>

#include <set>

#include "asset_test_support.hpp"
#include "fixture_assets.hpp"

namespace kwenlo::testing {
namespace {

const app::EmbeddedAssets& fixture() {
  static const app::EmbeddedAssets provider(generated::fixture_asset_tables);
  return provider;
}

std::vector<std::string> texts(const std::vector<shell::CspHash>& hashes) {
  std::vector<std::string> out;
  for (const auto& hash : hashes) out.emplace_back(hash.text);
  return out;
}

TEST(AssetTable, HoldsEveryFileOfTheFolderDecodingToItsBytes) {
  const auto files = folder_files(KWENLO_ASSET_FIXTURE_DIR);
  ASSERT_EQ(files.size(), 12u);
  std::set<std::string> seen;
  fixture().iterate([&](std::string_view key, std::span<const std::uint8_t> stored) {
    EXPECT_TRUE(seen.emplace(key).second) << "twice: " << key;
    const auto it = files.find(std::string(key));
    ASSERT_NE(it, files.end()) << key;
    // iterate hands out the stored stream; get decodes it.
    EXPECT_NE(std::string(stored.begin(), stored.end()), it->second) << key;
    const auto decoded = fixture().get(key);
    ASSERT_TRUE(decoded.has_value()) << key;
    EXPECT_EQ(as_text(*decoded), it->second) << key;
  });
  EXPECT_EQ(seen.size(), files.size());
  EXPECT_TRUE(seen.contains("/docs/read me.txt"));
  EXPECT_TRUE(seen.contains("/games/2048/index.html"));
}

TEST(AssetTable, ListsOneHashPerScriptFileOverItsBytesWithLfLineEnds) {
  const auto files = folder_files(KWENLO_ASSET_FIXTURE_DIR);
  std::multiset<std::string> expected;
  for (const auto& [key, bytes] : files) {
    if (!key.ends_with(".js")) continue;
    std::string lf;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) lf += bytes[i];
    }
    expected.insert(sha256_source(lf));
  }
  const auto& list = generated::fixture_asset_tables.script_hashes;
  std::multiset<std::string> listed;
  for (const auto& hash : list) {
    EXPECT_EQ(hash.kind, shell::CspHash::Kind::Script);
    EXPECT_EQ(hash.text.size(), 53u) << hash.text;
    listed.emplace(hash.text);
  }
  EXPECT_EQ(listed, expected);

  // The CR LF file hashes as its LF form, not as its stored bytes.
  const std::string crlf = read_bytes(std::string(KWENLO_ASSET_FIXTURE_DIR) + "/assets/crlf.js");
  ASSERT_NE(crlf.find("\r\n"), std::string::npos);
  EXPECT_TRUE(listed.contains(sha256_source("const a = 1;\nconst b = 2;\nexport { a, b };\n")));
  EXPECT_FALSE(listed.contains(sha256_source(crlf)));
  // The stored file keeps its CR LF.
  EXPECT_EQ(as_text(*fixture().get("/assets/crlf.js")), crlf);
}

TEST(AssetTable, PageHashesAreTheScriptListThenThePagesInlineScriptsInDocumentOrder) {
  const auto scripts =
      texts(std::vector<shell::CspHash>(generated::fixture_asset_tables.script_hashes.begin(),
                                        generated::fixture_asset_tables.script_hashes.end()));
  ASSERT_EQ(scripts.size(), 3u);

  auto with = [&](std::vector<std::string> inline_texts) {
    auto all = scripts;
    for (const auto& text : inline_texts) all.push_back(sha256_source(text));
    return all;
  };
  // Scripts with a src attribute (of any type) are not inline scripts.
  EXPECT_EQ(texts(fixture().page_hashes("/index.html")),
            with({"window.first = 1;", "window.second = 2;", "window.third = 3;"}));
  // The parser's line-end normalisation: the browser hashes the LF text.
  EXPECT_EQ(texts(fixture().page_hashes("/crlf-page.html")), with({"\nwindow.crlf = true;\n"}));
  EXPECT_EQ(texts(fixture().page_hashes("/nonces.html")), with({"window.a = 1;", "window.b = 2;"}));
  // A page without inline scripts, and a key that is no page, still get every script hash.
  EXPECT_EQ(texts(fixture().page_hashes("/games/2048/index.html")), scripts);
  EXPECT_EQ(texts(fixture().page_hashes("/assets/main.js")), scripts);
  EXPECT_EQ(generated::fixture_asset_tables.pages.entries.size(), 6u);
}

// A one-entry map places any key at slot 0, so a table can be written by hand here.
TEST(EmbeddedAssets, StreamThatFailsToDecodeCountsAsAbsent) {
  static const std::uint8_t kBroken[] = {0x1b, 0x03, 0x00, 0xf8};
  static const hash::Displacement kPairs[] = {{0, 0}};
  static const hash::PhfEntry<std::span<const std::uint8_t>> kEntries[] = {
      {"/broken.js", std::span<const std::uint8_t>(kBroken)}};
  const app::AssetTables tables{.assets = {1, kPairs, kEntries}, .script_hashes = {}, .pages = {}};
  const app::EmbeddedAssets provider(tables);
  EXPECT_NE(tables.assets.find("/broken.js"), nullptr);
  EXPECT_FALSE(provider.get("/broken.js").has_value());
  EXPECT_FALSE(provider.get("/other.js").has_value());
}

TEST(EmbeddedAssets, RecordsOverTheSameTablesAreEqual) {
  EXPECT_EQ(app::embedded_assets(), app::embedded_assets());
  EXPECT_FALSE(app::embedded_assets() == fixture());
}

}  // namespace
}  // namespace kwenlo::testing
