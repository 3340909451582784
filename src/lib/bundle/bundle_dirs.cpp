/*
 * Builds the bundle folder paths by joining fixed names under a local data folder; the two App
 * wrappers resolve that folder on each call and pass its error through. Example: "/data" gives
 * root "/data/hot-bundle" and active "/data/hot-bundle/active".
 */
#include "lib/bundle/bundle_dirs.hpp"

#include "platform/shell/app.hpp"

namespace kwenlo::bundle {

BundleFolders bundle_folders(const std::filesystem::path& local_data_dir) {
  BundleFolders folders;
  folders.root = local_data_dir / kBundleRootName;
  folders.staging = folders.root / kStagingName;
  folders.active = folders.root / kActiveName;
  folders.previous = folders.root / kPreviousName;
  folders.retired = folders.root / kRetiredName;
  return folders;
}

Result<std::filesystem::path> bundle_root_dir(shell::App& app) {
  auto local = app.local_app_data_dir();
  if (!local) return fail(local.error());
  return bundle_folders(*local).root;
}

Result<std::filesystem::path> active_bundle_dir(shell::App& app) {
  auto local = app.local_app_data_dir();
  if (!local) return fail(local.error());
  return bundle_folders(*local).active;
}

}  // namespace kwenlo::bundle
