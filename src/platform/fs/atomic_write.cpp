// GLib's consistent file replacement does the temporary file, fsync and rename in one call.
#include "platform/fs/atomic_write.hpp"

#include <glib.h>

#include "platform/fs/fs.hpp"

namespace kwenlo::fs {

Result<void> fs_replace_file(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    if (auto made = fs_create_dir_all(path.parent_path()); !made) return made;
  }
  GError* error = nullptr;
  if (!g_file_set_contents_full(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    std::string text = error != nullptr ? error->message : "could not replace the file";
    g_clear_error(&error);
    return fail(text);
  }
  return {};
}

}  // namespace kwenlo::fs
