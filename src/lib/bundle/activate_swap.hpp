#pragma once
// Last phase of a bundle activation: staging becomes active, the old bundle waits as previous
// and goes once the new one is in place.
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/bundle/bundle_dirs.hpp"
#include "platform/base/result.hpp"

namespace kwenlo::bundle {

// "Bundle {version} 已激活".
std::string format_activated_message(std::string_view version);

// Deletes `target` and moves `source` into its place when it exists; failures are dropped.
void replace_dir(const std::filesystem::path& target, const std::filesystem::path& source);

// Renames staging to active, keeping the old bundle as previous until then. Answers the success
// text or the text of the failing step.
Result<std::string> swap_bundle(const BundleFolders& folders, std::string_view version);

}  // namespace kwenlo::bundle
