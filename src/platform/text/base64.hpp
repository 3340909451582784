#pragma once
// Base64 (the standard alphabet with "=" padding) for bytes that travel inside JSON between the
// page and the host services.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.hpp"

namespace kwenlo::text {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Strict: anything but the alphabet, correct padding and a length that is a multiple of four
// fails (GLib's decoder skips such characters silently).
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace kwenlo::text
