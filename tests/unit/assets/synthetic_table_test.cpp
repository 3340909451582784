// The build step at the size of the real application: 525 files, 305 scripts, 10 pages,
// about 15 MB with one script of about 6.8 MB.
#include <gtest/gtest.h>

#include <map>

#include "asset_test_support.hpp"
#include "synthetic_assets.hpp"

namespace kwenlo::testing {
namespace {

TEST(SyntheticAssetTable, HoldsTheWholeFolderAtFullScale) {
  // Read straight from disk, so the table's decoded bytes are compared against the folder, not
  // against the build step's view of it.
  const auto files = folder_files(KWENLO_SYNTHETIC_DIST);
  const app::EmbeddedAssets provider(generated::synthetic_asset_tables);
  const auto& tables = generated::synthetic_asset_tables;

  ASSERT_EQ(files.size(), 525u);
  EXPECT_EQ(tables.assets.entries.size(), 525u);
  // 525 entries over 105 displacements, and 10 pages over 2 below, both come to five entries per
  // displacement.
  EXPECT_EQ(tables.assets.displacements.size(), 105u);
  EXPECT_EQ(tables.script_hashes.size(), 305u);
  EXPECT_EQ(tables.pages.entries.size(), 10u);
  EXPECT_EQ(tables.pages.displacements.size(), 2u);

  std::map<std::string, int> by_kind;
  std::size_t total = 0;
  std::size_t stored = 0;
  std::size_t largest = 0;
  for (const auto& entry : tables.assets.entries) {
    const std::string key(entry.key);
    // Groups by the text from the last dot, so "/games/2048/index.html" counts under ".html".
    by_kind[key.substr(key.rfind('.'))]++;
    const auto decoded = provider.get(key);
    ASSERT_TRUE(decoded.has_value()) << key;
    ASSERT_EQ(as_text(*decoded), files.at(key)) << key;
    total += decoded->size();
    stored += entry.value.size();
    largest = std::max(largest, decoded->size());
  }
  EXPECT_EQ(by_kind, (std::map<std::string, int>{{".js", 305},
                                                 {".css", 196},
                                                 {".html", 10},
                                                 {".svg", 8},
                                                 {".png", 2},
                                                 {".ico", 2},
                                                 {".mp3", 2}}));
  EXPECT_GT(total, 15'000'000u);
  EXPECT_LT(total, 16'500'000u);
  EXPECT_GT(largest, 6'700'000u);
  // The stored, compressed bytes must come to less than half of the decoded total.
  EXPECT_LT(stored, total / 2);

  auto inline_count = [&](std::string_view page) {
    // page_hashes lists all 305 script hashes before the page's inline ones, so subtracting leaves
    // the inline count; for "/index.html", 310 − 305 = 5.
    return provider.page_hashes(page).size() - tables.script_hashes.size();
  };
  EXPECT_EQ(inline_count("/index.html"), 5u);
  EXPECT_EQ(inline_count("/games/demo-tap/index.html"), 1u);
  EXPECT_EQ(inline_count("/dev-bootstrap.html"), 1u);
  // A page without inline scripts still lists all 305 script hashes, so its count comes out as
  // zero.
  EXPECT_EQ(inline_count("/games/2048/index.html"), 0u);
}

}  // namespace
}  // namespace kwenlo::testing
