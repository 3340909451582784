#include "lib/bundle/activate_swap.hpp"

#include <fmt/format.h>

#include "platform/fs/fs.hpp"

namespace kwenlo::bundle {
namespace {

bool path_exists(const std::filesystem::path& path) {
  return fs::fs_metadata(path).has_value();
}

Result<void> remove_if_present(const std::filesystem::path& path) {
  if (!path_exists(path)) return {};
  return fs::fs_remove_dir_all(path);
}

// The two-rename swap, for file systems that cannot exchange two folders: `active` is
// missing between the renames.
Result<void> swap_by_renames(const BundleFolders& folders) {
  if (path_exists(folders.active)) {
    if (auto moved = fs::fs_rename(folders.active, folders.previous); !moved) return moved;
  }
  if (auto renamed = fs::fs_rename(folders.staging, folders.active); !renamed) {
    // Put the old bundle back; whatever happens there, the rename's own error is the answer.
    replace_dir(folders.active, folders.previous);
    return renamed;
  }
  return {};
}

// Puts the new bundle in place. Where an old one is active, the two folders are exchanged in
// one step, so that a process killed at any moment leaves `active` whole, old or new; the old
// bundle then waits as `previous` as it would after two renames.
Result<void> put_in_place(const BundleFolders& folders) {
  if (!path_exists(folders.active)) {
    if (auto renamed = fs::fs_rename(folders.staging, folders.active); !renamed) {
      replace_dir(folders.active, folders.previous);
      return renamed;
    }
    return {};
  }
  auto exchanged = fs::fs_rename_exchange(folders.staging, folders.active);
  if (!exchanged) return fail(exchanged.error());
  if (!*exchanged) return swap_by_renames(folders);
  return fs::fs_rename(folders.staging, folders.previous);
}

}  // namespace

std::string format_activated_message(std::string_view version) {
  return fmt::format("Bundle {} 已激活", version);
}

void replace_dir(const std::filesystem::path& target, const std::filesystem::path& source) {
  (void)fs::fs_remove_dir_all(target);
  if (path_exists(source)) (void)fs::fs_rename(source, target);
}

Result<std::string> swap_bundle(const BundleFolders& folders, std::string_view version) {
  if (auto cleared = remove_if_present(folders.previous); !cleared) return fail(cleared.error());
  // What a rollback cut short left behind; only space is at stake, so a failure is no error.
  (void)remove_if_present(folders.retired);
  if (auto placed = put_in_place(folders); !placed) return fail(placed.error());
  // The new bundle is in place; a failure to clear the old one is still reported.
  if (auto removed = remove_if_present(folders.previous); !removed) return fail(removed.error());
  return format_activated_message(version);
}

}  // namespace kwenlo::bundle
