#pragma once
// First phase of a bundle activation: the bundle folders, and the archive read whole and proved
// by its SHA-256 digest. Changes nothing on disk.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.hpp"

namespace kwenlo::bundle {

// Leading and trailing Unicode White_Space removed; white space inside stays.
std::string_view trim_unicode_white_space(std::string_view text);

// Equal length and equal bytes once ASCII capitals are folded to small letters.
bool checksum_matches(std::string_view expected, std::string_view actual);

// The archive's bytes, once it exists, reads whole and matches `checksum` (absent counts as "").
Result<std::vector<std::uint8_t>> verify_archive(std::string_view zip_path,
                                                 std::optional<std::string_view> checksum);

}  // namespace kwenlo::bundle
