// POSIX implementation of the page file service's operations: every path is opened below its
// trusted folder (beneath.hpp), and everything after that acts on descriptors and names inside
// folders already open, never on a path looked up again.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <utility>

#include "platform/base/io_error.hpp"
#include "platform/fs/file_ops.hpp"
#include "platform/fs/fs.hpp"
#include "platform/text/utf8.hpp"

namespace kwenlo::fs {
namespace {

std::unexpected<std::string> os_error(int code = errno) {
  return fail(io_error_text(code));
}

constexpr std::uint32_t kDefaultFileMode = 0666;
constexpr std::uint32_t kDefaultDirMode = 0777;
// Read, write and execute for owner, group and others: never setuid, setgid or sticky.
constexpr std::uint32_t kPermissionBits = 0777;

mode_t current_umask() {
  // The only way to read the umask is to set it; set it straight back.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// A new hidden name beside `name` for the temporary file of a write: random letters, as
// mkostemp makes them (which takes a whole path, not a name inside an open folder).
std::string temporary_name(const std::string& name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 8> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    random.fill(0);  // only a name: a clash is retried
  }
  std::string out = "." + name + ".";
  for (const unsigned char byte : random) out += kLetters[byte % (sizeof kLetters - 1)];
  return out;
}

// The temporary file of a write, removed unless the write went through.
class TempFile {
 public:
  TempFile(int dir, std::string name, Fd fd)
      : dir_(dir), name_(std::move(name)), fd_(std::move(fd)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    fd_.reset();
    if (!kept_) ::unlinkat(dir_, name_.c_str(), 0);
  }
  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }
  Result<void> close() {
    if (::close(fd_.release()) != 0 && errno != EINTR) return os_error();
    return {};
  }
  void keep() { kept_ = true; }

 private:
  int dir_;
  std::string name_;
  Fd fd_;
  bool kept_ = false;
};

// A new file under a new temporary name in the folder: its name and descriptor.
Result<std::pair<std::string, Fd>> create_temporary(int dir, const std::string& name) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string temp = temporary_name(name);
    Fd fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.valid()) return std::pair{std::move(temp), std::move(fd)};
    if (errno != EEXIST) return os_error();
  }
  return os_error(EEXIST);
}

}  // namespace

Result<std::size_t> OpenFile::write(std::span<const std::uint8_t> bytes) {
  auto written = fs_write_all(fd_.get(), bytes);
  if (!written) return fail(written.error());
  return bytes.size();
}

Result<std::size_t> OpenFile::read(std::span<std::uint8_t> buffer) {
  for (;;) {
    ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return os_error();
  }
}

Result<OpenFile> fs_open(const BeneathPath& path, const OpenOptions& options) {
  const bool writing = options.write || options.append;
  int flags = O_NOCTTY;
  if (options.read && writing) {
    flags |= O_RDWR;
  } else if (writing) {
    flags |= O_WRONLY;
  } else if (options.read) {
    flags |= O_RDONLY;
  } else {
    return fail(io_error_text(EINVAL));
  }
  // Creating or truncating needs write access, as the system's own rules for open say.
  if ((options.truncate || options.create || options.create_new) && !writing) {
    return fail(io_error_text(EINVAL));
  }
  if (options.append) flags |= O_APPEND;
  if (options.truncate) flags |= O_TRUNC;
  if (options.create_new) {
    flags |= O_CREAT | O_EXCL;
  } else if (options.create) {
    flags |= O_CREAT;
  }
  auto fd = open_beneath(path, flags, options.mode.value_or(kDefaultFileMode) & kPermissionBits);
  if (!fd) return fail(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return os_error();
  // A folder opens for reading on Linux but reads as an error later; refuse it now.
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  return OpenFile(std::move(*fd));
}

Result<std::optional<std::string>> LineReader::next() {
  constexpr std::size_t kChunk = 64 * 1024;
  std::size_t searched = 0;
  for (;;) {
    const auto end = buffered_.find('\n', searched);
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return std::optional<std::string>(text::utf8_lossy(line));
    }
    searched = buffered_.size();
    if (at_end_) {
      if (buffered_.empty()) return std::optional<std::string>();
      std::string line = std::exchange(buffered_, {});
      if (line.back() == '\r') line.pop_back();
      return std::optional<std::string>(text::utf8_lossy(line));
    }
    const std::size_t old = buffered_.size();
    try {
      buffered_.resize(old + kChunk);
    } catch (const std::bad_alloc&) {
      return fail("out of memory");
    } catch (const std::length_error&) {
      return fail("out of memory");
    }
    auto n = file_.read(std::span(reinterpret_cast<std::uint8_t*>(buffered_.data()) + old, kChunk));
    if (!n) {
      buffered_.resize(old);
      return fail(n.error());
    }
    buffered_.resize(old + *n);
    if (*n == 0) at_end_ = true;
  }
}

Result<void> fs_write_atomic(const BeneathPath& path, std::span<const std::uint8_t> bytes,
                             bool create, std::optional<std::uint32_t> mode) {
  auto split = path.parent_and_name();
  if (!split || path.names_folder()) return os_error(EISDIR);
  const auto& [parent, name] = *split;
  auto dir = open_beneath(parent, O_PATH | O_DIRECTORY);
  if (!dir) return fail(dir.error());

  struct stat target {};
  const bool exists = ::fstatat(dir->get(), name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return os_error();
  // The rename would replace a link rather than write through it; refused like every link.
  if (exists && S_ISLNK(target.st_mode)) return fail(beneath_error_text(path, ELOOP));
  if (exists && S_ISDIR(target.st_mode)) return os_error(EISDIR);
  if (!exists && !create) return os_error(ENOENT);

  // The temporary file lies beside the target so that the rename stays within one file system.
  auto made = create_temporary(dir->get(), name);
  if (!made) return fail(made.error());
  TempFile temp(dir->get(), std::move(made->first), std::move(made->second));
  // It is made 0600: give it the mode the target has or a new file would get.
  const mode_t wanted =
      exists && !mode ? (target.st_mode & kPermissionBits)
                      : (mode.value_or(kDefaultFileMode) & kPermissionBits & ~current_umask());
  if (::fchmod(temp.fd(), wanted) != 0) return os_error();
  if (auto written = fs_write_all(temp.fd(), bytes); !written) return written;
  if (::fsync(temp.fd()) != 0) return os_error();
  if (auto closed = temp.close(); !closed) return closed;
  if (::renameat(dir->get(), temp.name().c_str(), dir->get(), name.c_str()) != 0) {
    return os_error();
  }
  temp.keep();
  return {};
}

Result<void> fs_mkdir(const BeneathPath& path, bool recursive, std::optional<std::uint32_t> mode) {
  const mode_t bits = mode.value_or(kDefaultDirMode) & kPermissionBits;
  if (!recursive) {
    auto split = path.parent_and_name();
    // The trusted folder itself: made where its own path says.
    if (!split) return ::mkdir(path.folder.c_str(), bits) == 0 ? Result<void>{} : os_error();
    auto dir = open_beneath(split->first, O_PATH | O_DIRECTORY);
    if (!dir) return fail(dir.error());
    if (::mkdirat(dir->get(), split->second.c_str(), bits) != 0) return os_error();
    return {};
  }
  if (auto made = fs_create_dir_all(path.folder); !made) return made;
  // Each missing folder from the top down, one name at a time below the one before; one that
  // exists already is fine.
  Fd at(::open(path.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at.valid()) return os_error();
  std::string_view rest = path.relative;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string name(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    const bool made = ::mkdirat(at.get(), name.c_str(), bits) == 0;
    if (!made && errno != EEXIST) return os_error();
    auto next = open_below(at.get(), name, O_PATH | O_DIRECTORY);
    // Something other than a folder in the way "exists", as the system says of it.
    if (!next && next.error() == ENOTDIR && !made) return os_error(EEXIST);
    if (!next) return fail(beneath_error_text(path, next.error()));
    at = std::move(*next);
  }
  return {};
}

Result<std::vector<std::uint8_t>> fs_read(const BeneathPath& path) {
  auto fd = open_beneath(path, O_RDONLY | O_NOCTTY);
  if (!fd) return fail(fd.error());
  return fs_read_all(fd->get());
}

Result<std::string> fs_read_to_string(const BeneathPath& path) {
  auto bytes = fs_read(path);
  if (!bytes) return fail(bytes.error());
  return fs_utf8_text(*bytes);
}

Result<std::vector<DirEntry>> fs_read_dir(const BeneathPath& path) {
  auto fd = open_beneath(path, O_RDONLY | O_DIRECTORY);
  if (!fd) return fail(fd.error());
  DIR* dir = ::fdopendir(fd->get());
  if (dir == nullptr) return os_error();
  fd->release();  // the stream owns it now
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return os_error();
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    DirEntry out;
    out.name = text::utf8_lossy(name);
    struct stat link {};
    if (::fstatat(::dirfd(dir), entry->d_name, &link, AT_SYMLINK_NOFOLLOW) == 0) {
      out.is_symlink = S_ISLNK(link.st_mode);
      struct stat target = link;
      if (out.is_symlink && ::fstatat(::dirfd(dir), entry->d_name, &target, 0) != 0) {
        target = {};
      }
      out.is_directory = S_ISDIR(target.st_mode);
      out.is_file = S_ISREG(target.st_mode);
    }
    entries.push_back(std::move(out));
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<bool> fs_exists(const BeneathPath& path) {
  auto fd = open_beneath_code(path, O_PATH);
  if (fd) return true;
  if (fd.error() == ENOENT || fd.error() == ENOTDIR) return false;
  return fail(beneath_error_text(path, fd.error()));
}

}  // namespace kwenlo::fs
