// POSIX implementation of the page file service's operations.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

mode_t current_umask() {
  // The only way to read the umask is to set it; set it straight back.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Removes the temporary file unless the write went through.
class TempFile {
 public:
  TempFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  Result<void> close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) return os_error();
    return {};
  }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  int fd_;
  bool kept_ = false;
};

}  // namespace

OpenFile::OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> OpenFile::write(std::span<const std::uint8_t> bytes) {
  auto written = fs_write_all(fd_, bytes);
  if (!written) return fail(written.error());
  return bytes.size();
}

Result<std::size_t> OpenFile::read(std::span<std::uint8_t> buffer) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return os_error();
  }
}

Result<OpenFile> fs_open(const std::filesystem::path& path, const OpenOptions& options) {
  const bool writing = options.write || options.append;
  int flags = O_CLOEXEC;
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
  const int fd = ::open(path.c_str(), flags, options.mode.value_or(kDefaultFileMode) & 07777);
  if (fd < 0) return os_error();
  OpenFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_error();
  // A folder opens for reading on Linux but reads as an error later; refuse it now.
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  return file;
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

Result<void> fs_write_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                             bool create, std::optional<std::uint32_t> mode) {
  struct stat target {};
  const bool exists = ::stat(path.c_str(), &target) == 0;
  if (!exists && errno != ENOENT) return os_error();
  if (exists && S_ISDIR(target.st_mode)) return os_error(EISDIR);
  if (!exists && !create) return os_error(ENOENT);

  // The temporary name is hidden and random, beside the target so that the rename stays
  // within one file system.
  std::string pattern =
      (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return os_error();
  TempFile temp(pattern, fd);

  // mkostemp makes the file 0600: give it the mode the target has or a new file would get.
  const mode_t wanted = exists && !mode
                            ? (target.st_mode & 07777)
                            : (mode.value_or(kDefaultFileMode) & 07777 & ~current_umask());
  if (::fchmod(temp.fd(), wanted) != 0) return os_error();
  if (auto written = fs_write_all(temp.fd(), bytes); !written) return written;
  if (::fsync(temp.fd()) != 0) return os_error();
  if (auto closed = temp.close(); !closed) return closed;
  if (::rename(temp.path().c_str(), path.c_str()) != 0) return os_error();
  temp.keep();
  return {};
}

Result<void> fs_mkdir(const std::filesystem::path& path, bool recursive,
                      std::optional<std::uint32_t> mode) {
  const mode_t bits = mode.value_or(kDefaultDirMode) & 07777;
  if (!recursive) {
    if (::mkdir(path.c_str(), bits) != 0) return os_error();
    return {};
  }
  // Each missing folder from the top down; one that exists already is fine.
  std::filesystem::path partial;
  for (const auto& part : path) {
    partial /= part;
    if (::mkdir(partial.c_str(), bits) == 0) continue;
    const int code = errno;
    struct stat st {};
    if (code == EEXIST && ::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return os_error(code);
  }
  return {};
}

Result<std::vector<DirEntry>> fs_read_dir(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_error();
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int code = errno;
    ::close(fd);
    return os_error(code);
  }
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

Result<bool> fs_exists(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return os_error();
}

}  // namespace kwenlo::fs
