#include "lib/bundle/activate_extract.hpp"

#include "lib/bundle/activate_unpack.hpp"
#include "lib/bundle/bundle_dirs.hpp"
#include "platform/fs/fs.hpp"
#include "platform/zip/archive.hpp"

namespace kwenlo::bundle {
namespace {

Result<void> reset_staging(const std::filesystem::path& staging) {
  if (fs::fs_metadata(staging)) {
    if (auto removed = fs::fs_remove_dir_all(staging); !removed) return removed;
  }
  return fs::fs_create_dir_all(staging);
}

}  // namespace

Result<void> extract_to_staging(zip::Source source, const std::filesystem::path& staging,
                                std::string_view version, std::stop_token stop) {
  if (auto reset = reset_staging(staging); !reset) return reset;
  auto archive = zip::Archive::open(std::move(source));
  if (!archive) return fail(archive.error());
  if (auto unpacked = unpack_entries(*archive, staging, stop); !unpacked) return unpacked;
  // The file is hashed apart from the reads that unpack it: a write in between would put bytes
  // that were never checked into the bundle.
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
