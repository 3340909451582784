// Creating and removing folder trees with work linear in their size: names are taken one at a
// time relative to an open folder, so a deep tree never makes the system walk long paths
// again and again (which turns deep trees quadratic).
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/base/io_error.hpp"
#include "platform/fs/fd.hpp"
#include "platform/fs/fs.hpp"

namespace kwenlo::fs {
namespace {

std::unexpected<std::string> os_error(int code = errno) {
  return fail(io_error_text(code));
}

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Creates the missing folders from the top down, one name at a time.
Result<void> create_walk(const std::filesystem::path& path) {
  Fd dir(::open(path.is_absolute() ? "/" : ".", kDirFlags));
  if (dir.get() < 0) return os_error();
  for (const auto& part : path.relative_path()) {
    const std::string& name = part.native();
    if (name.empty()) continue;  // a trailing separator
    if (::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return os_error();
    int next = ::openat(dir.get(), name.c_str(), kDirFlags);
    if (next < 0) return os_error();
    dir.reset(next);
  }
  return {};
}

struct Level {
  std::string name;  // in the folder above
  dev_t dev;
  ino_t ino;
  std::vector<std::string> subfolders;  // still to be removed
};

// Removes every entry of the open folder that is not a folder, and lists the folders.
Result<void> clear_files(int dir, Level& level) {
  int listing = ::dup(dir);
  if (listing < 0) return os_error();
  DIR* stream = ::fdopendir(listing);
  if (stream == nullptr) {
    int code = errno;
    ::close(listing);
    return os_error(code);
  }
  ::rewinddir(stream);
  Result<void> outcome;
  errno = 0;
  while (dirent* entry = ::readdir(stream)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        folder = S_ISDIR(st.st_mode);
      }
    }
    if (folder) {
      level.subfolders.emplace_back(name);
    } else if (::unlinkat(dir, entry->d_name, 0) != 0 && errno != ENOENT) {
      outcome = os_error();
      break;
    }
    errno = 0;
  }
  if (outcome && errno != 0) outcome = os_error();
  ::closedir(stream);
  return outcome;
}

}  // namespace

Result<void> fs_create_dir_all(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? Result<void>{} : os_error(ENOTDIR);
  }
  if (errno != ENOENT) return os_error();
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  if (errno == EEXIST) {
    // Made meanwhile by someone else: fine when it is a folder.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return os_error(ENOTDIR);
  }
  if (errno != ENOENT) return os_error();
  return create_walk(path);
}

Result<void> fs_remove_dir_all(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return os_error();
  // A link is removed itself: nothing is ever deleted through it.
  if (S_ISLNK(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return os_error();
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);

  Fd dir(::open(path.c_str(), kDirFlags | O_NOFOLLOW));
  if (dir.get() < 0) return os_error();
  if (::fstat(dir.get(), &st) != 0) return os_error();
  // Only the innermost folder is held open; going back up goes through ".." and checks that
  // it is the very folder that was left, so a tree moved meanwhile is never walked elsewhere.
  std::vector<Level> levels;
  levels.push_back(Level{{}, st.st_dev, st.st_ino, {}});
  if (auto cleared = clear_files(dir.get(), levels.back()); !cleared) return cleared;
  for (;;) {
    Level& level = levels.back();
    if (!level.subfolders.empty()) {
      std::string name = std::move(level.subfolders.back());
      level.subfolders.pop_back();
      int child = ::openat(dir.get(), name.c_str(), kDirFlags | O_NOFOLLOW);
      if (child < 0) {
        if (errno == ENOENT) continue;
        return os_error();
      }
      dir.reset(child);
      if (::fstat(dir.get(), &st) != 0) return os_error();
      levels.push_back(Level{std::move(name), st.st_dev, st.st_ino, {}});
      if (auto cleared = clear_files(dir.get(), levels.back()); !cleared) return cleared;
      continue;
    }
    if (levels.size() == 1) break;
    int parent = ::openat(dir.get(), "..", kDirFlags);
    if (parent < 0) return os_error();
    dir.reset(parent);
    const Level& above = levels[levels.size() - 2];
    if (::fstat(dir.get(), &st) != 0) return os_error();
    if (st.st_dev != above.dev || st.st_ino != above.ino) {
      return fail("the folder was moved while it was being removed");
    }
    if (::unlinkat(dir.get(), level.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      return os_error();
    }
    levels.pop_back();
  }
  dir.reset();
  if (::rmdir(path.c_str()) != 0) return os_error();
  return {};
}

Result<bool> fs_rename_exchange(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return false;
  return os_error();
}

}  // namespace kwenlo::fs
