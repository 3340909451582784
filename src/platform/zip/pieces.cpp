/*
 * Hands out an entry's compressed bytes from the Source in pieces of at most 64 KiB.
 */
#include "platform/zip/pieces.hpp"

#include <algorithm>

namespace kwenlo::zip {

Result<std::span<const std::uint8_t>> CompressedPieces::next() {
  const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kPieceSize));
  // An empty span means the end, and no read is made.
  if (length == 0) return std::span<const std::uint8_t>{};
  auto piece = source_.read(offset_, length, buffer_);
  if (!piece) return fail(piece.error());
  offset_ += length;
  left_ -= length;
  return piece;
}

}  // namespace kwenlo::zip
