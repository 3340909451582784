#include "lib/bundle/activate_extract.hpp"

#include "lib/bundle/bundle_dirs.hpp"
#include "platform/fs/fs.hpp"
#include "platform/zip/archive.hpp"
#include "platform/zip/names.hpp"

namespace kwenlo::bundle {
namespace {

Result<void> reset_staging(const std::filesystem::path& staging) {
  if (fs::fs_metadata(staging)) {
    if (auto removed = fs::fs_remove_dir_all(staging); !removed) return removed;
  }
  return fs::fs_create_dir_all(staging);
}

// One file entry: parent folders, then the file, then its content. A failed read leaves the
// file behind, empty; `content` is reused from entry to entry.
Result<void> write_file_entry(const zip::Archive& archive, const zip::Entry& entry,
                              const std::filesystem::path& target,
                              std::vector<std::uint8_t>& content) {
  if (auto made = fs::fs_create_dir_all(target.parent_path()); !made) return made;
  auto file = fs::fs_file_create(target);
  if (!file) return fail(file.error());
  if (auto read = archive.read(entry, content); !read) return read;
  return file->write_all(content);
}

Result<void> unpack(const zip::Archive& archive, const std::filesystem::path& staging) {
  std::vector<std::uint8_t> content;
  const std::size_t count = archive.size();
  for (std::size_t index = 0; index < count; ++index) {
    // Taken before its name is looked at: an encrypted entry fails even when it would be skipped.
    auto entry = archive.entry(index);
    if (!entry) return fail(entry.error());
    auto safe = entry->safe_path();
    if (!safe) continue;
    // "\" separates folders here as it does on Windows, and "." and ".." are resolved in the
    // name, so an archive unpacks to the same tree on both.
    std::filesystem::path target = staging / zip::local_relative_path(*safe);
    if (entry->is_folder()) {
      if (auto made = fs::fs_create_dir_all(target); !made) return made;
    } else {
      // One entry's content at a time; the buffer keeps its room for the next entry, which
      // stays within the largest entry.
      if (auto written = write_file_entry(archive, *entry, target, content); !written) {
        return written;
      }
    }
  }
  return {};
}

}  // namespace

Result<void> extract_to_staging(zip::Source source, const std::filesystem::path& staging,
                                std::string_view version) {
  if (auto reset = reset_staging(staging); !reset) return reset;
  auto archive = zip::Archive::open(std::move(source));
  if (!archive) return fail(archive.error());
  if (auto unpacked = unpack(*archive, staging); !unpacked) return unpacked;
  // The file was hashed before it was unpacked: a write in between would put bytes that were
  // never checked into the bundle.
  if (!archive->source().unchanged()) {
    return fail("读取 ZIP 失败: the archive changed while it was unpacked");
  }
  if (!fs::fs_metadata(staging / kBundleIndexFile)) {
    (void)fs::fs_remove_dir_all(staging);
    return fail("Bundle ZIP 缺少 index.html");
  }
  auto version_bytes =
      std::span(reinterpret_cast<const std::uint8_t*>(version.data()), version.size());
  return fs::fs_write(staging / kBundleVersionFile, version_bytes);
}

}  // namespace kwenlo::bundle
