#include "lib/bundle/activate_swap.hpp"

#include <fmt/format.h>

#include "platform/fs/fs.hpp"

namespace kwenlo::bundle {
namespace {

bool path_exists(const std::filesystem::path& path) {
  return fs::fs_metadata(path).has_value();
}

}  // namespace

std::string format_activated_message(std::string_view version) {
  return fmt::format("Bundle {} 已激活", version);
}

void replace_dir(const std::filesystem::path& target, const std::filesystem::path& source) {
  (void)fs::fs_remove_dir_all(target);
  if (path_exists(source)) (void)fs::fs_rename(source, target);
}

Result<std::string> swap_bundle(const ActivationFolders& folders, std::string_view version) {
  if (path_exists(folders.previous)) {
    if (auto removed = fs::fs_remove_dir_all(folders.previous); !removed) {
      return fail(removed.error());
    }
  }
  if (path_exists(folders.active)) {
    if (auto moved = fs::fs_rename(folders.active, folders.previous); !moved) {
      return fail(moved.error());
    }
  }
  if (auto renamed = fs::fs_rename(folders.staging, folders.active); !renamed) {
    // Put the old bundle back; whatever happens there, the rename's own error is the answer.
    replace_dir(folders.active, folders.previous);
    return fail(renamed.error());
  }
  // The new bundle is in place; a failure to clear the old one is still reported.
  if (path_exists(folders.previous)) {
    if (auto removed = fs::fs_remove_dir_all(folders.previous); !removed) {
      return fail(removed.error());
    }
  }
  return format_activated_message(version);
}

}  // namespace kwenlo::bundle
