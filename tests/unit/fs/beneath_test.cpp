// Opening below a folder, by the kernel's walk and by the one taken where the kernel has none:
// both reach what lies below the folder and refuse every link on the way alike.
#include "platform/fs/beneath.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/temp_dir.hpp"

namespace kwenlo::fs {
namespace {

namespace fsys = std::filesystem;

TEST(Beneath, BothWalksReachWhatLiesBelowAndRefuseEveryLink) {
  kwenlo::testing::TempDir dir;
  const fsys::path top = dir.path() / "top";
  kwenlo::testing::write_file(top / "a.txt", "a");
  kwenlo::testing::write_file(top / "sub" / "b.txt", "b");
  fsys::create_directories(top / "sub" / "deeper");
  fsys::create_directories(dir.path() / "outside");
  // Links point outside the folder, inside it, at a file, at a missing target above the folder,
  // and up to the parent, so each kind of link is covered whether or not its target stays below.
  fsys::create_directory_symlink(dir.path() / "outside", top / "link-out");
  fsys::create_directory_symlink("sub", top / "link-in");
  fsys::create_symlink("a.txt", top / "link-file");
  fsys::create_symlink("../nowhere.txt", top / "dangling");
  fsys::create_directory_symlink("..", top / "sub" / "up");
  // The O_PATH directory descriptor is the anchor that both walks resolve from.
  Fd folder(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());

  // A trailing slash demands a directory, so "a.txt/" fails with ENOTDIR and creating "new.txt/"
  // fails with EISDIR, while an empty path opened with O_PATH gives the folder itself.
  const struct {
    const char* relative;
    int flags;
    int error;  // 0: opened
  } cases[] = {
      {"a.txt", O_RDONLY, 0},
      {"sub/b.txt", O_RDONLY, 0},
      {"sub/", O_RDONLY, 0},
      {"", O_PATH, 0},
      {"sub/deeper/", O_PATH, 0},
      {"a.txt/", O_RDONLY, ENOTDIR},
      {"a.txt/x", O_RDONLY, ENOTDIR},
      {"missing/x", O_RDONLY, ENOENT},
      {"new.txt/", O_WRONLY | O_CREAT, EISDIR},
      {"link-out/x", O_RDONLY, ELOOP},
      {"link-in/b.txt", O_RDONLY, ELOOP},
      {"link-in/", O_RDONLY, ELOOP},
      {"link-file", O_RDONLY, ELOOP},
      {"link-file", O_PATH, ELOOP},
      {"dangling", O_WRONLY | O_CREAT, ELOOP},
      {"sub/up/a.txt", O_RDONLY, ELOOP},
  };
  using Walk = std::expected<Fd, int> (*)(int, std::string_view, int, mode_t);
  // The same table runs through both walks, so they must agree on every error number.
  for (const auto& [name, walk] : {std::pair<const char*, Walk>{"kernel", open_below},
                                   std::pair<const char*, Walk>{"stepwise", open_below_stepwise}}) {
    for (const auto& c : cases) {
      auto fd = walk(folder.get(), c.relative, c.flags, 0644);
      // Success is mapped to 0, so one comparison checks both opened and refused cases.
      EXPECT_EQ(fd ? 0 : fd.error(), c.error) << name << " " << c.relative;
    }
    // A file made below the folder is made there.
    ASSERT_TRUE(walk(folder.get(), "sub/made.txt", O_WRONLY | O_CREAT | O_EXCL, 0644)) << name;
    // remove returns true only if made.txt exists at exactly that path, which shows the create
    // landed under sub.
    EXPECT_TRUE(fsys::remove(top / "sub" / "made.txt")) << name;
  }
  // Creating through the dangling link must not make its target above the folder.
  EXPECT_FALSE(fsys::exists(dir.path() / "nowhere.txt"));
  // Nothing was reached or created through link-out.
  EXPECT_TRUE(fsys::is_empty(dir.path() / "outside"));
}

}  // namespace
}  // namespace kwenlo::fs
