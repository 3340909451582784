#pragma once
// The one description of the bundle folder tree below the application's local data folder.
// Paths are formed anew at every use, one fixed name at a time; nothing here creates or
// examines anything on disk.
#include <filesystem>

#include "platform/base/result.hpp"

namespace kwenlo::shell {
class App;
}

namespace kwenlo::bundle {

inline constexpr char kBundleRootName[] = "hot-bundle";
inline constexpr char kStagingName[] = "staging";
inline constexpr char kActiveName[] = "active";
inline constexpr char kPreviousName[] = "previous";
// Where a rollback moves the active bundle before deleting it, so that a process killed
// meanwhile never leaves a half-deleted bundle as `active`.
inline constexpr char kRetiredName[] = "retired";
inline constexpr char kBundleVersionFile[] = ".bundle-version";
inline constexpr char kBundleIndexFile[] = "index.html";

// The folders of the tree.
struct BundleFolders {
  std::filesystem::path root;  // "hot-bundle"
  std::filesystem::path staging;
  std::filesystem::path active;
  std::filesystem::path previous;
  std::filesystem::path retired;
};

BundleFolders bundle_folders(const std::filesystem::path& local_data_dir);

// The local data folder joined with "hot-bundle"; fails when the folder cannot be resolved.
Result<std::filesystem::path> bundle_root_dir(shell::App& app);

// The bundle in use: "hot-bundle/active" in the local data folder; fails like the above.
Result<std::filesystem::path> active_bundle_dir(shell::App& app);

}  // namespace kwenlo::bundle
