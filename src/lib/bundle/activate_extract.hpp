#pragma once
// Second phase of a bundle activation: the verified archive unpacked into a fresh staging
// folder, its start page required and its version stamped. Touches nothing but staging.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/base/result.hpp"

namespace kwenlo::bundle {

Result<void> extract_to_staging(std::vector<std::uint8_t> archive_bytes,
                                const std::filesystem::path& staging, std::string_view version);

}  // namespace kwenlo::bundle
