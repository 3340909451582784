#pragma once
// The bundle folder tree below the application's local data folder. Paths are formed anew at
// every use, one fixed name at a time; nothing here creates or examines anything on disk.
#include <filesystem>

#include "platform/shell/app.hpp"

namespace kwenlo::app {

inline constexpr char kBundleRootName[] = "hot-bundle";
inline constexpr char kStagingName[] = "staging";
inline constexpr char kActiveName[] = "active";
inline constexpr char kPreviousName[] = "previous";
inline constexpr char kBundleVersionFile[] = ".bundle-version";
inline constexpr char kBundleIndexFile[] = "index.html";

// The local data folder joined with "hot-bundle"; fails when the folder cannot be resolved.
Result<std::filesystem::path> bundle_root_dir(shell::App& app);

// The bundle in use: "hot-bundle/active" in the local data folder; fails like the above.
Result<std::filesystem::path> active_bundle_dir(shell::App& app);

}  // namespace kwenlo::app
