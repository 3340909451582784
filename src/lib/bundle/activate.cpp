#include "lib/bundle/activate.hpp"

#include "lib/bundle/activate_extract.hpp"
#include "lib/bundle/activate_swap.hpp"
#include "lib/bundle/activate_verify.hpp"
#include "lib/bundle/bundle_dirs.hpp"
#include "platform/fs/fs.hpp"

namespace kwenlo::bundle {
namespace {

// Whether the archive may be unpacked while its digest is still being worked out. Only when
// `staging` does not exist and its folder does: then a failed check takes away all there is to
// take away (the staging folder this activation made), and every folder is as it was. A stale
// staging, or a missing hot-bundle, waits for the check, which must leave them untouched.
// Nothing reads staging meanwhile (the page's protocol and the setup step read `active` only),
// and staging becomes `active` only after the check has passed.
bool may_unpack_before_check(const BundleFolders& folders) {
  auto root = fs::fs_metadata(folders.root);
  return root && root->kind == fs::FileKind::Directory && !fs::fs_metadata(folders.staging);
}

}  // namespace

Result<std::string> activate_bundle(const std::filesystem::path& local_data_dir,
                                    std::string_view zip_path, std::string_view version,
                                    std::optional<std::string_view> checksum) {
  const BundleFolders folders = bundle_folders(local_data_dir);
  auto source = open_archive(zip_path);
  if (!source) return fail(source.error());
  ArchiveCheck check(source->file(), checksum);
  const bool early = may_unpack_before_check(folders);
  if (!early) {
    if (auto checked = check.wait(); !checked) return fail(checked.error());
  }
  // A failed check stops an early unpacking at its next piece.
  auto extracted = extract_to_staging(std::move(*source), folders.staging, version, check.failed());
  if (early) {
    if (auto checked = check.wait(); !checked) {
      // Its answer comes first, as if nothing had been unpacked; nor does anything stay.
      (void)fs::fs_remove_dir_all(folders.staging);
      return fail(checked.error());
    }
  }
  if (!extracted) return fail(extracted.error());
  return swap_bundle(folders, version);
}

}  // namespace kwenlo::bundle
