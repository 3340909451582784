#include "lib/bundle/activate.hpp"

#include "lib/bundle/activate_extract.hpp"
#include "lib/bundle/activate_swap.hpp"
#include "lib/bundle/activate_verify.hpp"
#include "lib/bundle/bundle_dirs.hpp"

namespace kwenlo::bundle {

Result<std::string> activate_bundle(const std::filesystem::path& local_data_dir,
                                    std::string_view zip_path, std::string_view version,
                                    std::optional<std::string_view> checksum) {
  const BundleFolders folders = bundle_folders(local_data_dir);
  auto archive = verify_archive(zip_path, checksum);
  if (!archive) return fail(archive.error());
  if (auto extracted = extract_to_staging(std::move(*archive), folders.staging, version);
      !extracted) {
    return fail(extracted.error());
  }
  return swap_bundle(folders, version);
}

}  // namespace kwenlo::bundle
