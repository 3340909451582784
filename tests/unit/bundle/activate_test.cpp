/*
 * Drives activate_bundle end to end against a scratch data folder. Each test lays out hot-bundle
 * folders with the support helpers, writes an archive, and calls activate_bundle with the data
 * folder, archive path, version and optional checksum. It then compares the resulting folder tree.
 * Success must leave only active beside the archive, and a failure that comes before the staging
 * reset must leave the whole tree exactly as it was.
 */
#include <gtest/gtest.h>

#include "lib/bundle/activate.hpp"
#include "platform/hash/sha256.hpp"
#include "unit/bundle/activate_support.hpp"

namespace kwenlo::bundle {
namespace {

using testing::make_bundle;
using testing::read_text;
using testing::ScratchFolder;
using testing::tree;
using zip::testing::build_zip;
using zip::testing::Bytes;

using Tree = std::map<std::string, std::string>;

class ActivateBundle : public ::testing::Test {
 protected:
  // Method 8 marks each entry as deflate-compressed, so activation has to inflate the entries
  // rather than copy stored bytes.
  Bytes archive = build_zip({{.name = "index.html", .content = "new", .method = 8},
                             {.name = "js/app.js", .content = "app();", .method = 8}});
  ScratchFolder scratch;
};

TEST_F(ActivateBundle, SucceedsAndLeavesOnlyActiveBesideTheArchives) {
  make_bundle(scratch.active(), "old");
  std::string path = scratch.put_archive(archive, "2.0.0");
  auto answer = activate_bundle(scratch.data_dir(), path, "2.0.0", hash::sha256_hex(archive));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Bundle 2.0.0 已激活");
  // In a tree, folder keys end in "/" and map to "", and file keys map to their content: the old
  // page is gone, no staging or previous folder remains, and .bundle-version holds the version
  // passed in.
  EXPECT_EQ(tree(scratch.hot_bundle()),
            (Tree{{"active/", ""},
                  {"active/index.html", "new"},
                  {"active/js/", ""},
                  {"active/js/app.js", "app();"},
                  {"active/.bundle-version", "2.0.0"},
                  {"bundle-2.0.0.zip", zip::testing::to_string(archive)}}));
}

TEST_F(ActivateBundle, FailuresBeforeTheStagingResetChangeNothing) {
  // Without a staging folder the archive is unpacked while its digest is worked out; a failed
  // check must still leave every folder as it was, as it does when a stale staging waits.
  make_bundle(scratch.active(), "old");
  std::string path = scratch.put_archive(archive, "2.0.0");
  Bytes page = zip::testing::to_bytes("<html>502 Bad Gateway</html>");
  std::string not_an_archive = scratch.put_archive(page, "3.0.0");
  // Every failing call runs twice: first with only active and the archives present, then again
  // with leftover staging and previous folders that must also survive untouched.
  for (bool stale : {false, true}) {
    if (stale) {
      make_bundle(scratch.staging(), "stale");
      make_bundle(scratch.previous(), "older");
    }
    // The snapshot is taken after the stale folders are added, so each call in this round is
    // compared against the same starting state.
    Tree before = tree(scratch.path());
    // Paths and checksums that must each fail: a missing file, no checksum, a wrong checksum, a
    // file that is not an archive, and the hot-bundle folder itself given as the archive.
    const std::pair<std::string, std::optional<std::string>> calls[] = {
        {path + ".missing", hash::sha256_hex(archive)},
        {path, std::nullopt},
        {path, "deadbeef"},
        {not_an_archive, "deadbeef"},
        {scratch.hot_bundle().string(), hash::sha256_hex(archive)},
    };
    for (const auto& [zip_path, checksum] : calls) {
      auto answer =
          activate_bundle(scratch.data_dir(), zip_path, "2.0.0",
                          checksum ? std::optional<std::string_view>(*checksum) : std::nullopt);
      ASSERT_FALSE(answer) << zip_path;
      // Only the wrong-digest calls have a fixed error prefix; the actual digest that follows it
      // is not checked here.
      if (checksum == "deadbeef") {
        EXPECT_TRUE(answer.error().starts_with("Bundle 校验失败: expected deadbeef, actual "))
            << answer.error();
      }
      EXPECT_EQ(tree(scratch.path()), before) << zip_path << (stale ? " with stale staging" : "");
    }
  }
}

TEST_F(ActivateBundle, ADamagedArchiveWithTheRightChecksumAnswersTheExtractionsText) {
  // The second entry declares a CRC of 1 that does not match its content, so the digest of the
  // whole file is right while the extraction fails.
  Bytes damaged = build_zip(
      {{.name = "index.html", .content = "i"}, {.name = "a.js", .content = "a", .crc = 1}});
  std::string path = scratch.put_archive(damaged);
  for (bool stale : {false, true}) {
    if (stale) make_bundle(scratch.staging(), "stale");
    auto answer = activate_bundle(scratch.data_dir(), path, "2", hash::sha256_hex(damaged));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Invalid checksum");
    // With a stale staging present, that folder is replaced, so only the entries of this archive
    // appear: index.html in full and a.js created but left empty.
    EXPECT_EQ(tree(scratch.staging()), (Tree{{"index.html", "i"}, {"a.js", ""}})) << stale;
    EXPECT_FALSE(std::filesystem::exists(scratch.active()));
  }
}

TEST_F(ActivateBundle, AnEmptyVersionStillActivates) {
  std::string path = scratch.put_archive(archive);
  auto answer = activate_bundle(scratch.data_dir(), path, "", hash::sha256_hex(archive));
  ASSERT_TRUE(answer) << answer.error();
  // An empty version leaves two spaces in the answer and writes an empty .bundle-version file.
  EXPECT_EQ(*answer, "Bundle  已激活");
  EXPECT_EQ(read_text(scratch.active() / ".bundle-version"), "");
}

TEST_F(ActivateBundle, CreatesTheBundleFolderOnAFirstRunAndAcceptsAnArchiveAnywhere) {
  // The archive lies outside hot-bundle, and hot-bundle does not yet exist.
  zip::testing::write_file(scratch.path() / "download.zip", archive);
  // The archive path is used as given, even though it lies outside hot-bundle.
  auto answer = activate_bundle(scratch.data_dir(), (scratch.path() / "download.zip").string(), "1",
                                hash::sha256_hex(archive));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(read_text(scratch.active() / "index.html"), "new");
}

TEST_F(ActivateBundle, AnArchiveWithoutAStartPageKeepsTheOldBundle) {
  make_bundle(scratch.active(), "old");
  // The only start page sits under dist/, so the archive has no index.html at its root.
  Bytes nested = build_zip({{.name = "dist/index.html", .content = "x"}});
  std::string path = scratch.put_archive(nested);
  EXPECT_EQ(activate_bundle(scratch.data_dir(), path, "3", hash::sha256_hex(nested)).error(),
            "Bundle ZIP 缺少 index.html");
  // The refused extraction removes staging, and active keeps the old page.
  EXPECT_FALSE(std::filesystem::exists(scratch.staging()));
  EXPECT_EQ(read_text(scratch.active() / "index.html"), "old");
}

}  // namespace
}  // namespace kwenlo::bundle
