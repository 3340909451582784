#include "platform/fs/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/io_error.hpp"

namespace kwenlo::fs {
namespace {

std::unexpected<int> error_code(int code = errno) {
  return std::unexpected(code);
}

bool is_link_at(int dir, const char* name) {
  struct stat st {};
  return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The last name of a stepwise walk: opened without following it, and a link refused however the
// system reports meeting one (O_PATH opens the link itself, O_DIRECTORY says ENOTDIR).
std::expected<Fd, int> open_last(int dir, const std::string& name, int flags, mode_t mode,
                                 bool folder) {
  if (folder) {
    if ((flags & O_CREAT) != 0) return error_code(EISDIR);
    flags |= O_DIRECTORY;
  }
  if (is_link_at(dir, name.c_str())) return error_code(ELOOP);
  Fd fd(::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) {
    const int code = errno;
    return error_code(code == ENOTDIR && is_link_at(dir, name.c_str()) ? ELOOP : code);
  }
  if ((flags & O_PATH) != 0) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return error_code();
    if (S_ISLNK(st.st_mode)) return error_code(ELOOP);
  }
  return fd;
}

}  // namespace

std::filesystem::path BeneathPath::path() const {
  std::string_view names = relative;
  if (names.ends_with('/')) names.remove_suffix(1);
  return names.empty() ? folder : folder / names;
}

std::optional<std::pair<BeneathPath, std::string>> BeneathPath::parent_and_name() const {
  std::string_view names = relative;
  if (names.ends_with('/')) names.remove_suffix(1);
  if (names.empty()) return std::nullopt;
  const auto slash = names.rfind('/');
  BeneathPath parent{folder, {}, refusal};
  if (slash != std::string_view::npos) parent.relative = std::string(names.substr(0, slash));
  return std::pair{std::move(parent), std::string(names.substr(slash + 1))};
}

std::expected<Fd, int> open_below_stepwise(int dir, std::string_view relative, int flags,
                                           mode_t mode) {
  const bool folder = relative.ends_with('/');
  if (folder) relative.remove_suffix(1);
  if (relative.empty()) return open_last(dir, ".", flags, mode, true);
  Fd held;
  int at = dir;
  for (;;) {
    const auto slash = relative.find('/');
    const std::string name(relative.substr(0, slash));
    // Never given, but a walk by hand must not climb out where the kernel's would refuse to.
    if (name == "..") return error_code(EXDEV);
    if (slash == std::string_view::npos) return open_last(at, name, flags, mode, folder);
    // O_PATH with O_NOFOLLOW opens a link itself rather than failing: its kind tells.
    Fd next(::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return error_code();
    struct stat st {};
    if (::fstat(next.get(), &st) != 0) return error_code();
    if (S_ISLNK(st.st_mode)) return error_code(ELOOP);
    if (!S_ISDIR(st.st_mode)) return error_code(ENOTDIR);
    held = std::move(next);
    at = held.get();
    relative.remove_prefix(slash + 1);
  }
}

std::expected<Fd, int> open_below(int dir, std::string_view relative, int flags, mode_t mode) {
  const std::string names = relative.empty() ? std::string(".") : std::string(relative);
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (int tries = 0; tries < 16; ++tries) {
    const long fd = ::syscall(SYS_openat2, dir, names.c_str(), &how, sizeof how);
    if (fd >= 0) return Fd(static_cast<int>(fd));
    // EAGAIN: a rename elsewhere raced the walk, which the kernel asks to repeat.
    if (errno == EAGAIN || errno == EINTR) continue;
    // No openat2 (an older kernel, or a sandbox that filters it): walk it by hand.
    if (errno == ENOSYS || errno == EPERM) return open_below_stepwise(dir, relative, flags, mode);
    return error_code();
  }
  return error_code(EAGAIN);
}

std::expected<Fd, int> open_beneath_code(const BeneathPath& path, int flags, mode_t mode) {
  Fd folder(::open(path.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return error_code();
  return open_below(folder.get(), path.relative, flags, mode);
}

std::string beneath_error_text(const BeneathPath& path, int code) {
  // ELOOP is a link on the way; EXDEV a walk that would have left the folder.
  return code == ELOOP || code == EXDEV ? path.refusal : io_error_text(code);
}

Result<Fd> open_beneath(const BeneathPath& path, int flags, mode_t mode) {
  auto fd = open_beneath_code(path, flags, mode);
  if (!fd) return fail(beneath_error_text(path, fd.error()));
  return std::move(*fd);
}

}  // namespace kwenlo::fs
