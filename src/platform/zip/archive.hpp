#pragma once
// A ZIP archive read from bytes held in memory or from a file read in pieces. An entry's content
// streams out in pieces, so the memory a reader needs does not grow with the entry; several
// threads may read entries at once.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.hpp"
#include "platform/zip/pieces.hpp"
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

  // Hands the entry's content to `sink` in pieces, failing with kLongerThanRecorded (before
  // handing on a byte too many) once it runs past its recorded size and with "Invalid
  // checksum" when the CRC-32 of the whole content differs from the recorded one. Several
  // threads may read at once, each with a room of its own.
  Result<void> read(const Entry& entry, ReadRoom& room, const PieceSink& sink) const;
  // The same, with the whole content in `out`: for entries known to be small.
  Result<void> read(const Entry& entry, std::vector<std::uint8_t>& out) const;

  const Source& source() const { return source_; }

 private:
  Archive(Source source, std::vector<Entry> entries)
      : source_(std::move(source)), entries_(std::move(entries)) {}

  Source source_;
  std::vector<Entry> entries_;
};

}  // namespace kwenlo::zip
