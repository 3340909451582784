#pragma once
// Brotli streams (RFC 7932) through libbrotli.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kwenlo::compress {

// Decodes one whole stream into a new buffer, feeding the decoder through 4096-byte working
// buffers. The buffer starts with room for `first_capacity` bytes (the compressed length when
// not given) and grows as needed. A stream that is corrupt, truncated or followed by extra bytes
// yields nothing.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream,
                                                       std::size_t first_capacity);

// Encodes bytes as one stream (quality 0..11; window bits 10..24).
std::vector<std::uint8_t> brotli_encode(std::span<const std::uint8_t> data, int quality = 11,
                                        int window_bits = 22);

}  // namespace kwenlo::compress
