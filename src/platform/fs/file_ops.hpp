#pragma once
// File operations that the page's file service needs beyond whole-file reads: files held open
// across calls, line-by-line reading, folder listing and creation, and whole-file writes that
// never leave a half-written file under the target's name. Errors carry the system's texts.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/result.hpp"

namespace kwenlo::fs {

struct OpenOptions {
  bool read = false;
  bool write = false;
  bool append = false;
  bool truncate = false;
  bool create = false;
  bool create_new = false;
  std::optional<std::uint32_t> mode;  // permission bits of a created file (umask applies)
};

// A file held open; closed when it goes.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  // Writes every byte at the file's position; answers the count written.
  Result<std::size_t> write(std::span<const std::uint8_t> bytes);
  // Reads up to `buffer.size()` bytes; 0 at the end of the file.
  Result<std::size_t> read(std::span<std::uint8_t> buffer);

 private:
  int fd_ = -1;
};

Result<OpenFile> fs_open(const std::filesystem::path& path, const OpenOptions& options);

// Reads a text file one line at a time. A line ends at "\n", which is not part of it, nor is a
// "\r" before it; bytes that are not UTF-8 become U+FFFD.
class LineReader {
 public:
  explicit LineReader(OpenFile file) : file_(std::move(file)) {}
  // The next line, or none at the end of the file.
  Result<std::optional<std::string>> next();

 private:
  OpenFile file_;
  std::string buffered_;
  bool at_end_ = false;
};

// Writes the whole file through a temporary file in the same folder that is renamed over the
// target once complete, so a failure leaves the old file (or none) in place. Missing folders
// are not created. With `create` false a missing target is an error.
Result<void> fs_write_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                             bool create, std::optional<std::uint32_t> mode);

Result<void> fs_mkdir(const std::filesystem::path& path, bool recursive,
                      std::optional<std::uint32_t> mode);

struct DirEntry {
  std::string name;  // as UTF-8 (bytes that are not become U+FFFD)
  bool is_directory = false;
  bool is_file = false;
  bool is_symlink = false;
};

// The folder's entries without "." and "..", sorted by name.
Result<std::vector<DirEntry>> fs_read_dir(const std::filesystem::path& path);

// Whether something exists at the path (links followed); other errors than absence fail.
Result<bool> fs_exists(const std::filesystem::path& path);

}  // namespace kwenlo::fs
