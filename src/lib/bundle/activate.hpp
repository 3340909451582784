#pragma once
// Installs a downloaded web bundle: verifies the archive, unpacks it into staging and swaps it
// in as the active bundle.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.hpp"

namespace kwenlo::bundle {

// `local_data_dir` is the application's local data folder; the bundles live in its
// "hot-bundle". Answers "Bundle {version} 已激活" or the error text of the failing step.
Result<std::string> activate_bundle(const std::filesystem::path& local_data_dir,
                                    std::string_view zip_path, std::string_view version,
                                    std::optional<std::string_view> checksum);

}  // namespace kwenlo::bundle
