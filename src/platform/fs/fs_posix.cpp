/*
 * Path-based file operations that report failures as the system's error text. Whole-file reads
 * share one loop, read_to_end, reached either through a plain open (fs_read) or through
 * ReadFile::open, which refuses anything but a regular file without blocking; fs_read_file takes
 * the descriptor straight from the ReadFile it opened. ReadFile and File each own one descriptor,
 * closed in the destructor, with -1 marking a moved-from object. Writes go through fs_file_create
 * and fs_write_all, truncating in place.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/text/utf8.hpp"

#include "platform/base/io_error.hpp"
#include "platform/fs/fd.hpp"
#include "platform/fs/fs.hpp"

namespace kwenlo::fs {
namespace {

// Must come straight after the failing call, because anything run in between may change errno.
std::unexpected<std::string> os_error() {
  return fail(io_error_text(errno));
}

}  // namespace

Result<Metadata> fs_metadata(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_error();
  FileKind kind = S_ISREG(st.st_mode)   ? FileKind::File
                  : S_ISDIR(st.st_mode) ? FileKind::Directory
                  : S_ISLNK(st.st_mode) ? FileKind::Symlink
                                        : FileKind::Other;
  return Metadata{kind, static_cast<std::uint64_t>(st.st_size)};
}

namespace {

// Reads from `fd` to its end into a buffer sized from `size_hint`.
Result<std::vector<std::uint8_t>> read_to_end(int fd, std::size_t size_hint) {
  std::vector<std::uint8_t> bytes;
  try {
    // Sized from the file's length and read straight into place; one byte more lets the loop
    // see the end without a second allocation, and a file that grew meanwhile still reads whole.
    bytes.resize(size_hint + 1);
    std::size_t used = 0;
    for (;;) {
      // With a 100-byte hint the buffer holds 101 bytes: a 100-byte read leaves room and the next
      // read answers 0. A file grown past 101 bytes fills the buffer, which doubles it to 202.
      if (used == bytes.size()) bytes.resize(bytes.size() * 2);
      ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        return os_error();
      }
      if (n == 0) break;
      used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::length_error&) {
    return fail("out of memory");
  }
  return bytes;
}

}  // namespace

Result<std::vector<std::uint8_t>> fs_read_all(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_error();
  // The size is only a hint. Reading starts at the current position, and a pipe reports 0, so its
  // buffer starts at one byte and doubles.
  return read_to_end(fd, static_cast<std::size_t>(st.st_size));
}

Result<std::vector<std::uint8_t>> fs_read(const std::filesystem::path& path) {
  // Opened without O_NONBLOCK, so a pipe without a writer makes this wait; fs_read_file avoids
  // that.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_error();
  return fs_read_all(fd.get());
}

Result<std::vector<std::uint8_t>> fs_read_file(const std::filesystem::path& path) {
  auto file = ReadFile::open(path);
  if (!file) return fail(file.error());
  return read_to_end(file->fd_, static_cast<std::size_t>(file->size()));
}

std::optional<ReadFile::Stamp> ReadFile::stamp_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return Stamp{static_cast<std::uint64_t>(st.st_size), st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

Result<ReadFile> ReadFile::open(const std::filesystem::path& path) {
  // Non-blocking open: opening a pipe without a writer would otherwise wait forever.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return os_error();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error();
  // Tested before the regular-file check so that a folder gets the system's own text.
  if (S_ISDIR(st.st_mode)) return fail(io_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  auto stamp = stamp_of(fd.get());
  if (!stamp) return os_error();
  // O_NONBLOCK stays set, which reads of a regular file ignore.
  return ReadFile(fd.release(), *stamp);
}

ReadFile::ReadFile(ReadFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), stamp_(other.stamp_) {}

ReadFile& ReadFile::operator=(ReadFile&& other) noexcept {
  // Without this check a self-move would close the descriptor and then take -1 from itself.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    stamp_ = other.stamp_;
  }
  return *this;
}

ReadFile::~ReadFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> ReadFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    // pread leaves the file position alone. For example, asking 20 bytes at offset 90 of a
    // 100-byte file answers 10.
    ssize_t n =
        ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool ReadFile::unchanged() const {
  // A failed fstat gives none, which never equals the stored stamp, so the file counts as changed.
  return stamp_of(fd_) == stamp_;
}

Result<std::string> fs_utf8_text(const std::vector<std::uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  if (!text::utf8_valid(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

Result<std::string> fs_read_to_string(const std::filesystem::path& path) {
  auto bytes = fs_read(path);
  if (!bytes) return fail(bytes.error());
  return fs_utf8_text(*bytes);
}

Result<std::string> fs_read_text_file(const std::filesystem::path& path) {
  auto bytes = fs_read_file(path);
  if (!bytes) return fail(bytes.error());
  return fs_utf8_text(*bytes);
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> fs_write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    // A write taking no bytes would repeat forever; an empty span skips the loop and succeeds.
    if (n == 0) return fail("failed to write whole buffer");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<File> fs_file_create(const std::filesystem::path& path) {
  // A new file gets 0666 less the umask; an existing one is truncated before a byte is written.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return os_error();
  return File(fd);
}

Result<void> fs_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  auto file = fs_file_create(path);
  if (!file) return fail(file.error());
  // A failure midway leaves the target truncated or partly written.
  return file->write_all(bytes);
}

Result<void> fs_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return os_error();
  return {};
}

}  // namespace kwenlo::fs
