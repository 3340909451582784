#pragma once
// SHA-256 digests as lower-case hexadecimal text.
#include <cstdint>
#include <span>
#include <string>

namespace kwenlo::hash {

// The 64 lower-case hex digits of the SHA-256 digest of `bytes`; never fails.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace kwenlo::hash
