#pragma once
// What the streaming decoders of decode.cpp and decode_lzma.cpp share: feeding a decoder its
// next compressed piece, the ceilings on decoder memory, and the LZMA-family decoders.
#include <cstdint>
#include <span>

#include "platform/base/result.hpp"
#include "platform/zip/decode.hpp"

namespace kwenlo::zip {

// The largest dictionary (LZMA, XZ) or window (Zstandard) an entry may ask for, whatever its
// recorded size. The decoders set it aside in one piece, so a header asking for gigabytes must
// not be believed just because the entry also claims gigabytes of content. 128 MiB is twice the
// dictionary of the strongest standard LZMA and XZ settings (64 MiB) and the window of the
// strongest Zstandard ones (128 MiB); the web application's bundles are a few MiB.
inline constexpr std::uint64_t kMaxDictionaryBytes = 128ull << 20;
inline constexpr int kMaxZstdWindowLog = 27;  // 2^27 = kMaxDictionaryBytes
static_assert((std::uint64_t{1} << kMaxZstdWindowLog) == kMaxDictionaryBytes);

inline std::uint64_t mebibytes_up(std::uint64_t bytes) {
  return (bytes + (1u << 20) - 1) >> 20;
}

// Once a decoder has used up its input, points it at the next compressed piece (when there is
// one); `Ptr` and `Size` are the library's own types for them.
template <class Ptr, class Size>
Result<void> refill(CompressedPieces& in, Ptr& next, Size& avail) {
  if (avail != 0 || in.done()) return {};
  auto piece = in.next();
  if (!piece) return fail(piece.error());
  next = reinterpret_cast<Ptr>(const_cast<std::uint8_t*>(piece->data()));
  avail = static_cast<Size>(piece->size());
  return {};
}

Result<void> decode_lzma(const DecodeSpec& spec, CompressedPieces& in, std::span<std::uint8_t> room,
                         const PieceSink& out);
Result<void> decode_xz(CompressedPieces& in, std::span<std::uint8_t> room, const PieceSink& out);

}  // namespace kwenlo::zip
