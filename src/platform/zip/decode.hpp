#pragma once
// Decompression of one ZIP entry's data by its method, whole into memory.
#include <cstdint>
#include <span>
#include <string_view>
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

// The failure of an entry whose content runs past its recorded uncompressed size.
inline constexpr std::string_view kLongerThanRecorded =
    "the entry's content is longer than its recorded size";

struct DecodeInput {
  std::uint16_t method;
  std::uint16_t flags;  // general-purpose flags; bit 1 marks an LZMA end-of-stream marker
  std::span<const std::uint8_t> data;
  std::uint64_t declared_size;  // uncompressed size as recorded: no entry produces more
};

// Replaces `out` with the decompressed content. Fails with the decoder's own text, or with
// `kLongerThanRecorded` once the content runs past the recorded size; no allocation is larger
// than the recorded size allows, and decoder memory (dictionaries, windows) is capped by it.
Result<void> decode_entry(const DecodeInput& input, std::vector<std::uint8_t>& out);

}  // namespace kwenlo::zip
