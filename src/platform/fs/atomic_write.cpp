// Replacing one of the program's own state files: the same temporary-file, fsync and rename
// road as the page's atomic write, with the folders made first and the file private to the user.
#include "platform/fs/atomic_write.hpp"

#include "platform/fs/file_ops.hpp"
#include "platform/fs/fs.hpp"

namespace kwenlo::fs {

Result<void> fs_replace_file(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    if (auto made = fs_create_dir_all(path.parent_path()); !made) return made;
  }
  constexpr std::uint32_t kPrivate = 0600;
  return fs_write_atomic(
      path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), true,
      kPrivate);
}

}  // namespace kwenlo::fs
