/*
 * Exercises rollback_bundle on a scratch hot-bundle folder. With no active folder it answers "已是内置
 * Bundle"; after removing active it answers "已回退到内置 Bundle", and it touches nothing else. The
 * tests also check that a symlink at active is removed as a link and never followed. A dangling
 * link counts as absent, and a regular file there makes the call fail with the OS error text while
 * the file stays in place.
 */
#include "lib/bundle/rollback.hpp"

#include <gtest/gtest.h>

#include "unit/bundle/activate_support.hpp"

namespace kwenlo::bundle {
namespace {

using testing::make_bundle;
using testing::ScratchFolder;
using testing::tree;
using testing::write_text;

TEST(Rollback, DeletesActiveAndNothingElse) {
  ScratchFolder scratch;
  // With no hot-bundle folder at all, the call answers the first text and must not create any
  // folder as a side effect.
  EXPECT_EQ(rollback_bundle(bundle_folders(scratch.data_dir())), "已是内置 Bundle");
  EXPECT_FALSE(std::filesystem::exists(scratch.hot_bundle())) << "nothing is created";

  make_bundle(scratch.active(), "new");
  make_bundle(scratch.staging(), "half");
  make_bundle(scratch.previous(), "old");
  write_text(scratch.hot_bundle() / "bundle-1.zip", "zip");
  // Snapshot of every file under hot-bundle, keyed by relative path. The loop below uses it to
  // check that staging, previous and the zip survive byte for byte while only entries under
  // active/ vanish.
  auto before = tree(scratch.hot_bundle());
  EXPECT_EQ(rollback_bundle(bundle_folders(scratch.data_dir())), "已回退到内置 Bundle");
  EXPECT_FALSE(std::filesystem::exists(scratch.active()));
  for (const auto& [path, content] : before) {
    if (path.starts_with("active/")) continue;
    EXPECT_EQ(tree(scratch.hot_bundle()).at(path), content) << path;
  }
  // A second rollback finds no active folder left, so it answers the other text.
  EXPECT_EQ(rollback_bundle(bundle_folders(scratch.data_dir())), "已是内置 Bundle");

  // A directory named active counts even without index.html: its existence as a directory, not its
  // content, decides the answer.
  std::filesystem::create_directories(scratch.active());  // empty, no index.html
  EXPECT_EQ(rollback_bundle(bundle_folders(scratch.data_dir())), "已回退到内置 Bundle");
}

TEST(Rollback, NeverFollowsALinkAndRefusesAFile) {
  ScratchFolder scratch;
  std::filesystem::create_directories(scratch.hot_bundle());
  make_bundle(scratch.path() / "elsewhere", "kept");
  auto elsewhere = tree(scratch.path() / "elsewhere");

  // The link points at a full bundle outside hot-bundle. Rollback must remove the link itself, and
  // the target tree must stay unchanged.
  std::filesystem::create_directory_symlink(scratch.path() / "elsewhere", scratch.active());
  EXPECT_EQ(rollback_bundle(bundle_folders(scratch.data_dir())), "已回退到内置 Bundle");
  EXPECT_FALSE(std::filesystem::is_symlink(scratch.active()));
  EXPECT_EQ(tree(scratch.path() / "elsewhere"), elsewhere);

  // A link to a missing target is treated like no active folder and left in place, so it is
  // removed by hand before the next case.
  std::filesystem::create_directory_symlink(scratch.path() / "gone", scratch.active());
  EXPECT_EQ(rollback_bundle(bundle_folders(scratch.data_dir())), "已是内置 Bundle");
  EXPECT_TRUE(std::filesystem::is_symlink(scratch.active())) << "a dangling link stays";
  std::filesystem::remove(scratch.active());

  // A regular file at active is refused: the call fails with the not-a-directory OS error (number
  // 20), and the file is still there afterwards.
  write_text(scratch.active(), "a file");
  auto answer = rollback_bundle(bundle_folders(scratch.data_dir()));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Not a directory (os error 20)");
  EXPECT_TRUE(std::filesystem::is_regular_file(scratch.active()));
}

}  // namespace
}  // namespace kwenlo::bundle
