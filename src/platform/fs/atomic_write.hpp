#pragma once
// Replacing a file whole: the bytes go to a temporary file beside it, are flushed to the disk
// and renamed over the old one, so a crash leaves either the old file or the new one.
#include <filesystem>
#include <string_view>

#include "platform/shell/result.hpp"

namespace kwenlo::fs {

// Creates the parent folders when missing.
Result<void> fs_replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kwenlo::fs
