#pragma once
// Second phase of a bundle activation: the archive unpacked into a fresh staging folder, its
// start page required and its version stamped. Touches nothing but staging.
#include <filesystem>
#include <stop_token>
#include <string_view>

#include "platform/base/result.hpp"
#include "platform/zip/source.hpp"

namespace kwenlo::bundle {

// Fails with "读取 ZIP 失败: ..." when the archive's file changed while it was unpacked, and
// ends early, with a failure, once `stop` is asked.
Result<void> extract_to_staging(zip::Source archive, const std::filesystem::path& staging,
                                std::string_view version, std::stop_token stop = {});

}  // namespace kwenlo::bundle
