#pragma once
// File operations of the page's file service, each on a path below a trusted folder that it
// walks without following a link (beneath.hpp): whole files read and written, files held open
// across calls, line-by-line reading, folder listing and creation. Whole-file writes never leave a
// half-written file under the target's name. Special permission bits (setuid, setgid, sticky)
// are never given. Errors carry the system's texts, or the path's refusal where a link was met.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/result.hpp"
#include "platform/fs/beneath.hpp"
#include "platform/fs/fd.hpp"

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
  explicit OpenFile(Fd fd) : fd_(std::move(fd)) {}

  // Writes every byte at the file's position; answers the count written.
  Result<std::size_t> write(std::span<const std::uint8_t> bytes);
  // Reads up to `buffer.size()` bytes; 0 at the end of the file.
  Result<std::size_t> read(std::span<std::uint8_t> buffer);

 private:
  Fd fd_;
};

Result<OpenFile> fs_open(const BeneathPath& path, const OpenOptions& options);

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
// are not created. With `create` false a missing target is an error. A new file gets `mode`
// (0666 when none) less the umask, a replaced one keeps its permission bits unless `mode` is
// given.
Result<void> fs_write_atomic(const BeneathPath& path, std::span<const std::uint8_t> bytes,
                             bool create, std::optional<std::uint32_t> mode);

// With `recursive` every missing folder on the way is made, the trusted folder included.
Result<void> fs_mkdir(const BeneathPath& path, bool recursive, std::optional<std::uint32_t> mode);

// The whole file; as text only when it is valid UTF-8.
Result<std::vector<std::uint8_t>> fs_read(const BeneathPath& path);
Result<std::string> fs_read_to_string(const BeneathPath& path);

struct DirEntry {
  std::string name;  // as UTF-8 (bytes that are not become U+FFFD)
  bool is_directory = false;
  bool is_file = false;
  bool is_symlink = false;
};

// The folder's entries without "." and "..", sorted by name.
Result<std::vector<DirEntry>> fs_read_dir(const BeneathPath& path);

// Whether something exists at the path; other errors than absence fail, a link on the way with
// the path's refusal.
Result<bool> fs_exists(const BeneathPath& path);

}  // namespace kwenlo::fs
