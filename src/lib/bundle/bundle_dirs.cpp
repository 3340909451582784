#include "lib/bundle/bundle_dirs.hpp"

namespace kwenlo::app {

Result<std::filesystem::path> bundle_root_dir(shell::App& app) {
  auto local = app.local_app_data_dir();
  if (!local) return fail(local.error());
  return *local / kBundleRootName;
}

Result<std::filesystem::path> active_bundle_dir(shell::App& app) {
  auto root = bundle_root_dir(app);
  if (!root) return root;
  return *root / kActiveName;
}

}  // namespace kwenlo::app
