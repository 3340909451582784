#pragma once
// First phase of a bundle activation: the archive read once in pieces and proved by its SHA-256
// digest. Changes nothing on disk.
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.hpp"
#include "platform/zip/source.hpp"

namespace kwenlo::bundle {

// Leading and trailing Unicode White_Space removed; white space inside stays.
std::string_view trim_unicode_white_space(std::string_view text);

// Equal length and equal bytes once ASCII capitals are folded to small letters.
bool checksum_matches(std::string_view expected, std::string_view actual);

// The archive, open for the extraction, once it exists, reads to its end and matches `checksum`
// (absent counts as ""). Its bytes are hashed as they are read, not held: extraction reads them
// again where it needs them, and fails if the file changed in between.
Result<zip::Source> verify_archive(std::string_view zip_path,
                                   std::optional<std::string_view> checksum);

}  // namespace kwenlo::bundle
