#pragma once
// How an entry's bytes travel: its compressed data is read from the archive a piece at a time,
// and its content is handed on a piece at a time, so that no entry is ever held whole and the
// memory a reader needs does not grow with the entries it reads.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/base/result.hpp"
#include "platform/zip/source.hpp"

namespace kwenlo::zip {

// Large enough that the calls per piece cost little, small enough that a few readers at once
// stay within a few hundred KiB (fresh pages cost a fault each here).
inline constexpr std::size_t kPieceSize = 64 * 1024;

// Takes an entry's content, one piece after the other; a failure stops the reading with its
// text.
using PieceSink = std::function<Result<void>(std::span<const std::uint8_t>)>;

// The buffers of one reader, kept from entry to entry so that their pages are touched once.
struct ReadRoom {
  std::vector<std::uint8_t> compressed;  // file pieces of compressed data
  std::vector<std::uint8_t> content;     // decoded content before it is handed on
};

// An entry's compressed data, handed out in order.
class CompressedPieces {
 public:
  // `length` bytes from `offset` on; pieces read from a file go through `buffer`.
  CompressedPieces(const Source& source, std::uint64_t offset, std::uint64_t length,
                   std::vector<std::uint8_t>& buffer)
      : source_(source), offset_(offset), left_(length), buffer_(buffer) {}

  // The next piece, at most kPieceSize bytes; valid until the next call. Empty once everything
  // has been handed out. Fails with the source's "i/o error: ..." texts.
  Result<std::span<const std::uint8_t>> next();
  bool done() const { return left_ == 0; }

 private:
  const Source& source_;
  std::uint64_t offset_;
  std::uint64_t left_;
  std::vector<std::uint8_t>& buffer_;
};

}  // namespace kwenlo::zip
