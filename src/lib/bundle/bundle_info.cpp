#include "lib/bundle/bundle_info.hpp"

#include "lib/bundle/bundle_dirs.hpp"
#include "platform/fs/fs.hpp"
#include "platform/text/utf8.hpp"

namespace kwenlo::bundle {

std::optional<std::string> get_bundle_info(shell::App& app) {
  auto active = active_bundle_dir(app);
  if (!active) return std::nullopt;
  auto text = fs::fs_read_text_file(*active / kBundleVersionFile);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Result<std::string> get_bundle_cache_dir(shell::App& app) {
  auto root = bundle_root_dir(app);
  if (!root) return fail(root.error());
  // Without the folder the page's first download, written there before any activation could
  // create it, would fail on every new installation.
  if (auto made = fs::fs_create_dir_all(*root); !made) return fail(made.error());
  return path_to_text(*root);
}

std::string path_to_text(const std::filesystem::path& path) {
  return text::utf8_lossy(path.native());
}

}  // namespace kwenlo::bundle
