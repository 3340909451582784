#pragma once
// A ZIP archive read from bytes held in memory or from a file read in pieces. Entries are
// decompressed one at a time into a caller's buffer, so memory use is at most the archive plus
// the largest entry.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.hpp"
#include "platform/zip/source.hpp"

namespace kwenlo::zip {

struct Entry {
  std::string name;  // decoded from the central directory
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t header_offset = 0;  // of the local header, within the source

  bool is_folder() const;
  std::optional<std::string> safe_path() const;
};

class Archive {
 public:
  // Opens the archive; the texts of failure are "invalid Zip archive: {detail}" and
  // "i/o error: failed to fill whole buffer".
  static Result<Archive> open(Source source);

  // Number of distinct entry names.
  std::size_t size() const { return entries_.size(); }

  // The entry at `index` (in central-directory order of first appearance). Fails for
  // encrypted entries and for compression methods that cannot be decoded.
  Result<Entry> entry(std::size_t index) const;

  // Replaces `out` with the entry's decompressed content and checks its CRC-32 afterwards.
  // One call at a time: the compressed data of a file source passes through one buffer.
  Result<void> read(const Entry& entry, std::vector<std::uint8_t>& out) const;

  const Source& source() const { return source_; }

 private:
  Archive(Source source, std::vector<Entry> entries)
      : source_(std::move(source)), entries_(std::move(entries)) {}

  Source source_;
  std::vector<Entry> entries_;
  mutable std::vector<std::uint8_t> compressed_;
};

}  // namespace kwenlo::zip
