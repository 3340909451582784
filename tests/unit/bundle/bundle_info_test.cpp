#include "lib/bundle/bundle_info.hpp"

#include <gtest/gtest.h>

#include "lib/bundle/bundle_dirs.hpp"
#include "support/temp_dir.hpp"
#include "support/test_shell.hpp"

namespace kwenlo::bundle {
namespace {

class BundleInfo : public ::testing::Test {
 protected:
  BundleInfo() { app.app_data_dir = data.path(); }
  std::filesystem::path version_file() const {
    return data.path() / "hot-bundle" / "active" / ".bundle-version";
  }
  testing::TempDir data;
  testing::TestApp app{shell::AppContext{}};
};

TEST_F(BundleInfo, FoldersAreFormedBelowTheLocalDataFolder) {
  EXPECT_EQ(bundle_root_dir(app), data.path() / "hot-bundle");
  EXPECT_EQ(active_bundle_dir(app), data.path() / "hot-bundle" / "active");
  // Nothing is created by asking.
  EXPECT_FALSE(std::filesystem::exists(data.path() / "hot-bundle"));
}

TEST_F(BundleInfo, TheVersionIsAnsweredExactlyAsStored) {
  const char* contents[] = {"1.4.0",
                            "1.4.0\n",
                            "\n",
                            "",
                            " 2.0 \r\n",
                            "\xEF\xBB\xBF"
                            "3.1",
                            "版本 1"};
  for (const char* text : contents) {
    testing::write_file(version_file(), text);
    EXPECT_EQ(get_bundle_info(app), std::optional<std::string>(text)) << text;
  }
  // NUL is a character of valid UTF-8 and reaches the page like any other.
  const std::string with_nul("1.0\0beta", 8);
  testing::write_file(version_file(), with_nul);
  EXPECT_EQ(get_bundle_info(app), with_nul);
}

TEST_F(BundleInfo, AnUnreadableVersionIsNone) {
  EXPECT_EQ(get_bundle_info(app), std::nullopt);  // no hot-bundle at all

  testing::write_file(data.path() / "hot-bundle" / "active" / "index.html", "<html></html>");
  EXPECT_EQ(get_bundle_info(app), std::nullopt);  // a complete bundle without the file

  testing::write_file(version_file(), "1.0\xFF");
  EXPECT_EQ(get_bundle_info(app), std::nullopt);  // not UTF-8

  std::filesystem::remove(version_file());
  std::filesystem::create_directories(version_file());
  EXPECT_EQ(get_bundle_info(app), std::nullopt);  // a folder of that name

  app.app_data_dir.reset();
  EXPECT_EQ(get_bundle_info(app), std::nullopt);  // no local data folder
}

TEST_F(BundleInfo, TheCacheFolderIsAnsweredAsTextWithoutTrailingSeparator) {
  auto folder = get_bundle_cache_dir(app);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, (data.path() / "hot-bundle").string());
  EXPECT_NE(folder->back(), '/');
  EXPECT_EQ(get_bundle_cache_dir(app), folder);
  EXPECT_TRUE(std::filesystem::is_directory(data.path() / "hot-bundle"));

  app.app_data_dir = data.path() / "caf\xE9";
  EXPECT_EQ(get_bundle_cache_dir(app), data.path().string() + "/caf\uFFFD/hot-bundle");
  // The folder operations keep the exact bytes.
  EXPECT_EQ(active_bundle_dir(app)->native(), data.path().string() + "/caf\xE9/hot-bundle/active");
  EXPECT_TRUE(std::filesystem::is_directory(data.path() / "caf\xE9" / "hot-bundle"));

  app.app_data_dir.reset();
  auto unresolved = get_bundle_cache_dir(app);
  ASSERT_FALSE(unresolved.has_value());
  EXPECT_EQ(unresolved.error(), "the local application-data folder cannot be resolved");
}

TEST(PathToText, ReplacesEachMaximalInvalidSequenceOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ä/数据/😀", "/home/ä/数据/😀"},
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"a\xC0\x80"
       "b",
       "a\uFFFD\uFFFD"
       "b"},                     // overlong: two bytes, two replacements
      {"a\xE2\x82", "a\uFFFD"},  // truncated at the end: one
      {"a\xE2\x82"
       "A",
       "a\uFFFD"
       "A"},                                             // truncated before ASCII: one
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF0\x9F\x98", "\uFFFD"},                        // three of four bytes
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\x80\x80", "\uFFFD\uFFFD"},                      // lone continuation bytes
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(path_to_text(std::filesystem::path(bytes)), text) << bytes;
  }
}

}  // namespace
}  // namespace kwenlo::bundle
