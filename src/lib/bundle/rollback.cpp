#include "lib/bundle/rollback.hpp"

#include "platform/fs/fs.hpp"

namespace kwenlo::bundle {

Result<std::string> rollback_bundle(const BundleFolders& folders) {
  if (!fs::fs_metadata(folders.active)) return std::string("已是内置 Bundle");
  // A leftover of a rollback cut short goes first; only space is at stake.
  if (fs::fs_metadata(folders.retired)) (void)fs::fs_remove_dir_all(folders.retired);
  Result<void> removed;
  if (fs::fs_rename(folders.active, folders.retired)) {
    removed = fs::fs_remove_dir_all(folders.retired);
    if (!removed) (void)fs::fs_rename(folders.retired, folders.active);
  } else {
    removed = fs::fs_remove_dir_all(folders.active);
  }
  if (!removed) return fail(removed.error());
  return std::string("已回退到内置 Bundle");
}

}  // namespace kwenlo::bundle
