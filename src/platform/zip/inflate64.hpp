#pragma once
// Decoder for Deflate64 ("enhanced deflate", ZIP method 9). zlib and libdeflate decode only
// plain deflate, so this one is our own: plain deflate with a 64 KiB window, length code 285
// meaning 3 + 16 extra bits, and distance codes 30 and 31.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/result.hpp"

namespace kwenlo::zip {

enum class DeflateVariant { Deflate, Deflate64 };

// Appends the decoded stream to `out`. The whole output stays in `out`, which serves as the
// window. Fails with "invalid deflate64" on damaged or cut-short data, and without writing
// further when `out` would grow beyond `limit` bytes. The plain variant exists so that the
// decoder can be checked against zlib.
Result<void> inflate64(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out,
                       DeflateVariant variant = DeflateVariant::Deflate64,
                       std::size_t limit = SIZE_MAX);

}  // namespace kwenlo::zip
