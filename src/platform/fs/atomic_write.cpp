// Replacing one of the program's own state files: the same temporary-file, fsync and rename
// road as the page's atomic write, with the folders made first and the file private to the user.
#include "platform/fs/atomic_write.hpp"

#include <cerrno>

#include "platform/base/io_error.hpp"

#include "platform/fs/file_ops.hpp"
#include "platform/fs/fs.hpp"

namespace kwenlo::fs {

Result<void> fs_replace_file(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  if (auto made = fs_create_dir_all(folder); !made) return made;
  constexpr std::uint32_t kPrivate = 0600;
  const BeneathPath target{folder, path.filename().string(), io_error_text(ELOOP)};
  return fs_write_atomic(
      target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), true,
      kPrivate);
}

}  // namespace kwenlo::fs
