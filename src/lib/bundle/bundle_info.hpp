#pragma once
// What the page may learn about the bundle tree: the active bundle's version and the folder
// into which it downloads archives.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/shell/app.hpp"

namespace kwenlo::bundle {

// The active bundle's ".bundle-version" exactly as read; none when it cannot be read as UTF-8
// text for any reason (including an unresolvable local data folder), and when it is not a
// regular file: a pipe of that name must not stall the UI thread, which answers this.
std::optional<std::string> get_bundle_info(shell::App& app);

// The path of "hot-bundle" as text, without a trailing separator. The folder exists when this
// answers: the page writes its first download there at once. Fails when the local data folder
// cannot be resolved or the folder cannot be created.
Result<std::string> get_bundle_cache_dir(shell::App& app);

// A path as text: bytes that are not UTF-8 become U+FFFD, one per maximal invalid sequence.
std::string path_to_text(const std::filesystem::path& path);

}  // namespace kwenlo::bundle
