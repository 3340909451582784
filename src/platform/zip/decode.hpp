#pragma once
// Decompression of one ZIP entry's data by its method, whole into memory.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/result.hpp"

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

struct DecodeInput {
  std::uint16_t method;
  std::uint16_t flags;  // general-purpose flags; bit 1 marks an LZMA end-of-stream marker
  std::span<const std::uint8_t> data;
  std::uint64_t declared_size;  // uncompressed size as recorded: a hint, never trusted
};

// Replaces `out` with the decompressed content. Fails with the decoder's own text.
Result<void> decode_entry(const DecodeInput& input, std::vector<std::uint8_t>& out);

}  // namespace kwenlo::zip
