#pragma once
// Decompression of one ZIP entry's data by its method, streamed: compressed pieces in, content
// pieces out, with memory bounded by the method's own window and never by the entry's size.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/base/result.hpp"
#include "platform/zip/pieces.hpp"

namespace kwenlo::zip {

enum class Method : std::uint16_t {
  Stored = 0,
  Deflate = 8,
  Deflate64 = 9,
  Bzip2 = 12,
  Lzma = 14,
  Zstd = 93,
  Xz = 95,
};

bool is_supported_method(std::uint16_t method);

// The failure of an entry whose content runs past its recorded uncompressed size.
inline constexpr std::string_view kLongerThanRecorded =
    "the entry's content is longer than its recorded size";

struct DecodeSpec {
  std::uint16_t method;
  std::uint16_t flags;          // general-purpose flags; bit 1 marks an LZMA end-of-stream marker
  std::uint64_t declared_size;  // uncompressed size as recorded; caps dictionaries and windows
};

// Decodes the compressed pieces by the entry's method, handing the content to `out` in pieces
// of at most `room.size()` bytes (stored data goes on as it was read). Fails with the decoder's
// own text, the pieces' read failure or the first failure of `out`. Counting the content
// against the recorded size is the caller's.
Result<void> decode_entry(const DecodeSpec& spec, CompressedPieces& in,
                          std::span<std::uint8_t> room, const PieceSink& out);

}  // namespace kwenlo::zip
