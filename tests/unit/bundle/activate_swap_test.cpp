/*
 * Tests swap_bundle, which renames staging to active, moves any old active aside as previous and
 * deletes it, and answers either the activated message or the system error text. Trees are built
 * with make_bundle and compared through tree(). Failures that even root cannot be denied by
 * permissions come from the immutable attribute set through FS_IOC_SETFLAGS, and those tests skip
 * where the file system lacks it. StuckFolder puts an undeletable file inside a bundle folder and
 * clears the attribute on destruction, including after the folder has moved to previous. The last
 * test calls replace_dir directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lib/bundle/activate_swap.hpp"
#include "unit/bundle/activate_support.hpp"

namespace kwenlo::bundle {
namespace {

using testing::make_bundle;
using testing::read_text;
using testing::ScratchFolder;
using testing::tree;

using Tree = std::map<std::string, std::string>;

// The expected trees of bundles made by make_bundle with the marker "old" or "new".
const Tree kOld = {{"index.html", "old"}, {".bundle-version", "old"}};
const Tree kNew = {{"index.html", "new"}, {".bundle-version", "new"}};

// The error_code overload answers false instead of throwing on a lookup error.
bool present(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// Sets or clears the immutable attribute, which stops even root from renaming the folder.
bool set_immutable(const std::filesystem::path& dir, bool on) {
  // The flags ioctl needs an open descriptor, and O_DIRECTORY makes the open fail on anything but
  // a folder.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  // The current flags are read first so that only the immutable bit changes and the other
  // attributes are kept.
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

// A folder holding one file that cannot be deleted, even by root, while it exists: the folder
// carries the immutable attribute. False when the file system keeps no such attribute.
class StuckFolder {
 public:
  explicit StuckFolder(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "file") << "x";
    stuck_ = set_immutable(dir_, true);
  }
  StuckFolder(const StuckFolder&) = delete;
  StuckFolder& operator=(const StuckFolder&) = delete;
  ~StuckFolder() {
    // The folder may have moved with its parent; clear the attribute wherever it is now.
    for (const auto& place : {dir_, moved_to_previous()}) {
      if (present(place)) set_immutable(place, false);
    }
  }
  explicit operator bool() const { return stuck_; }

 private:
  // A folder at hot-bundle/active/stuck ends up at hot-bundle/previous/stuck after a swap, and
  // this derives that path from dir_.
  std::filesystem::path moved_to_previous() const {
    return dir_.parent_path().parent_path() / "previous" / dir_.filename();
  }
  std::filesystem::path dir_;
  bool stuck_ = false;
};

class SwapBundle : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  // folders is initialised after scratch because members initialise in declaration order, so the
  // data folder already exists when bundle_folders runs.
  BundleFolders folders = bundle_folders(scratch.data_dir());
};

TEST(ActivatedMessage, KeepsTheVersionTextAsItIs) {
  EXPECT_EQ(format_activated_message("1.2.3"), "Bundle 1.2.3 已激活");
  // The version is inserted as it is, so an empty version leaves two spaces between the words.
  EXPECT_EQ(format_activated_message(""), "Bundle  已激活");
  EXPECT_EQ(format_activated_message(" 1.0 "), "Bundle  1.0  已激活");
}

TEST_F(SwapBundle, AFirstActivationNeverMakesPrevious) {
  make_bundle(scratch.staging(), "new");
  EXPECT_EQ(swap_bundle(folders, "new").value_or("failed"), "Bundle new 已激活");
  EXPECT_EQ(tree(scratch.active()), kNew);
  EXPECT_FALSE(present(scratch.staging()));
  EXPECT_FALSE(present(scratch.previous()));
}

TEST_F(SwapBundle, ReplacesTheOldBundleAndClearsALeftOverPrevious) {
  make_bundle(scratch.staging(), "new");
  make_bundle(scratch.active(), "old");
  make_bundle(scratch.previous(), "older");
  EXPECT_EQ(swap_bundle(folders, "new").value_or("failed"), "Bundle new 已激活");
  EXPECT_EQ(tree(scratch.active()), kNew);
  EXPECT_EQ(
      tree(scratch.hot_bundle()),
      (Tree{{"active/", ""}, {"active/index.html", "new"}, {"active/.bundle-version", "new"}}));
}

TEST_F(SwapBundle, PreviousThatCannotBeDeletedStopsBeforeActiveMoves) {
  make_bundle(scratch.staging(), "new");
  make_bundle(scratch.active(), "old");
  make_bundle(scratch.previous(), "older");
  StuckFolder stuck(scratch.previous() / "stuck");
  if (!stuck) GTEST_SKIP() << "this file system keeps no immutable attribute";
  // Deleting the leftover previous fails, and the swap stops before active is renamed, so staging
  // and active keep their contents.
  EXPECT_EQ(swap_bundle(folders, "new").error(), "Operation not permitted (os error 1)");
  EXPECT_EQ(tree(scratch.staging()), kNew);
  EXPECT_EQ(tree(scratch.active()), kOld);
  EXPECT_TRUE(present(scratch.previous() / "stuck" / "file"));
}

TEST_F(SwapBundle, ALinkNamedPreviousIsRemovedWithoutTouchingItsTarget) {
  make_bundle(scratch.staging(), "new");
  make_bundle(scratch.active(), "old");
  make_bundle(scratch.path() / "elsewhere", "older");
  // previous is a link to a bundle kept elsewhere. Removing it must drop only the link.
  std::filesystem::create_directory_symlink(scratch.path() / "elsewhere", scratch.previous());
  EXPECT_EQ(swap_bundle(folders, "new").value_or("failed"), "Bundle new 已激活");
  EXPECT_EQ(tree(scratch.active()), kNew);
  EXPECT_FALSE(present(scratch.previous()));
  EXPECT_EQ(tree(scratch.path() / "elsewhere"),
            (Tree{{"index.html", "older"}, {".bundle-version", "older"}}));
}

TEST_F(SwapBundle, FailedRenameOnAFirstActivationLeavesNoBundle) {
  make_bundle(scratch.staging(), "new");
  // A dangling link named active is no bundle, so nothing moves it, and it blocks the rename.
  std::filesystem::create_directory_symlink(scratch.path() / "missing", scratch.active());
  EXPECT_EQ(swap_bundle(folders, "new").error(), "Not a directory (os error 20)");
  EXPECT_EQ(tree(scratch.staging()), kNew);
  EXPECT_FALSE(present(scratch.active()));
  EXPECT_FALSE(present(scratch.previous()));
}

TEST_F(SwapBundle, FailedRenameWithAnOldBundlePutsItBack) {
  make_bundle(scratch.staging(), "new");
  make_bundle(scratch.active(), "old");
  // An immutable staging cannot be renamed, so the rename fails after active has been moved aside.
  // The old bundle must then be moved back, leaving no previous.
  if (!set_immutable(scratch.staging(), true)) {
    GTEST_SKIP() << "this file system keeps no immutable attribute";
  }
  auto answer = swap_bundle(folders, "new");
  set_immutable(scratch.staging(), false);
  EXPECT_EQ(answer.error(), "Operation not permitted (os error 1)");
  EXPECT_EQ(tree(scratch.staging()), kNew);
  EXPECT_EQ(tree(scratch.active()), kOld);
  EXPECT_FALSE(present(scratch.previous()));
}

TEST_F(SwapBundle, OldBundleThatCannotBeDeletedIsReportedWithTheNewOneActive) {
  make_bundle(scratch.staging(), "new");
  make_bundle(scratch.active(), "old");
  StuckFolder stuck(scratch.active() / "stuck");
  if (!stuck) GTEST_SKIP() << "this file system keeps no immutable attribute";
  // The swap itself completes, and only deleting the moved-aside old bundle fails. That error is
  // still answered even though the new bundle is active.
  EXPECT_EQ(swap_bundle(folders, "new").error(), "Operation not permitted (os error 1)");
  EXPECT_EQ(tree(scratch.active()), kNew);
  EXPECT_EQ(read_text(scratch.active() / ".bundle-version"), "new");
  EXPECT_FALSE(present(scratch.staging()));
  EXPECT_TRUE(present(scratch.previous() / "stuck" / "file"));
}

TEST_F(SwapBundle, ReplaceDirLeavesTheTargetDeletedWithoutASource) {
  make_bundle(scratch.active(), "new");
  make_bundle(scratch.previous(), "old");
  // The first call makes active hold the old bundle and consumes previous. The second call has no
  // source, so active is deleted and nothing takes its place.
  replace_dir(scratch.active(), scratch.previous());
  EXPECT_EQ(tree(scratch.active()), kOld);
  EXPECT_FALSE(present(scratch.previous()));
  replace_dir(scratch.active(), scratch.previous());
  EXPECT_FALSE(present(scratch.active()));
}

}  // namespace
}  // namespace kwenlo::bundle
