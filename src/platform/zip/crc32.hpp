#pragma once
// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320, initial value and final XOR
// 0xFFFFFFFF).
#include <cstdint>
#include <span>

namespace kwenlo::zip {

std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace kwenlo::zip
