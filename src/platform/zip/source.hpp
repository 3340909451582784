#pragma once
// Where a ZIP archive's bytes come from: bytes held in memory, or a file read at the places the
// reader asks for. A file is never read whole into a fresh buffer: its end (where the directory
// lies) is kept, and each entry's data is read in pieces as the entry is decoded, into a buffer
// that its reader keeps from entry to entry. Fresh memory costs a page fault per page here,
// which made reading a bundle archive whole cost more than unpacking it.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/base/result.hpp"
#include "platform/fs/fs.hpp"

namespace kwenlo::zip {

// The usual end of an archive: its end record (up to 64 KiB + 22 bytes from the end with the
// comment), the ZIP64 records just before it, and a bundle's whole central directory.
inline constexpr std::uint64_t kKeptTail = 128 * 1024;

// A record or an entry's data that runs past the end of the archive.
inline constexpr std::string_view kFillError = "i/o error: failed to fill whole buffer";

class Source {
 public:
  // Bytes held in memory.
  Source(std::vector<std::uint8_t> bytes);  // NOLINT: a byte vector is the usual archive
  // The first `size` bytes of an open file; reads and keeps its last `kept_tail` bytes (tests
  // keep fewer, so that every other read goes to the file).
  static Result<Source> from_file(fs::ReadFile file, std::uint64_t size,
                                  std::uint64_t kept_tail = kKeptTail);

  Source(Source&&) noexcept = default;
  Source& operator=(Source&&) noexcept = default;

  std::uint64_t size() const { return size_; }

  // The bytes from `offset` to the end (none past it), for walking records that lie near the
  // end. Stays valid until `suffix` is asked for an earlier offset.
  std::span<const std::uint8_t> suffix(std::uint64_t offset) const;
  // Up to `length` (at most 4 KiB) bytes from `offset` on: fewer at the end of the data or where
  // the file cannot be read. Stays valid until the next call of `view` or `u32_at`.
  std::span<const std::uint8_t> view(std::uint64_t offset, std::size_t length) const;
  // The little-endian value at `offset`, 0 when it runs past the end.
  std::uint32_t u32_at(std::uint64_t offset) const;

  // Exactly `length` bytes from `offset` on, in place when held, else read into `buffer`.
  // Fails with "i/o error: ..." texts. Several threads may read at once, each into its own
  // buffer, as long as none calls `suffix`, `view` or `u32_at` meanwhile.
  Result<std::span<const std::uint8_t>> read(std::uint64_t offset, std::size_t length,
                                             std::vector<std::uint8_t>& buffer) const;

  // The file the bytes come from (none when they are held in memory). Shared, so that it can
  // be read on another thread while the archive reads it.
  const std::shared_ptr<const fs::ReadFile>& file() const { return file_; }

  // False when the file's size or change time moved since it was opened: then the bytes read
  // need not be the bytes that were hashed.
  bool unchanged() const;

 private:
  Source() = default;
  bool load_window(std::uint64_t offset) const;

  std::shared_ptr<const fs::ReadFile> file_;
  std::uint64_t size_ = 0;
  // Memory: all bytes, from 0. File: the bytes [window_start_, size_), grown towards the front
  // only when the archive's records lie before it.
  mutable std::vector<std::uint8_t> window_;
  mutable std::uint64_t window_start_ = 0;
  // File: a page of small records read elsewhere (local header signatures), from block_start_.
  mutable std::vector<std::uint8_t> block_;
  mutable std::uint64_t block_start_ = 0;
};

}  // namespace kwenlo::zip
