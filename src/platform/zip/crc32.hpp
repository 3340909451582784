#pragma once
// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320, initial value and final XOR
// 0xFFFFFFFF), over bytes that may arrive in pieces.
#include <cstdint>
#include <span>

namespace kwenlo::zip {

// The CRC-32 of the bytes behind `crc` followed by `bytes`; start from 0.
std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace kwenlo::zip
