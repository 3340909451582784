#pragma once
// The archive the activation benchmark times: the synthetic frontend folder the size of the real
// application's (525 files, one main script of 6.8 MB), zipped the way a release is, with deflate
// at level 6, folders listed before what they hold.
#include <cstddef>
#include <filesystem>

#include "unit/zip/zip_builder.hpp"

namespace kwenlo::bench {

struct RealisticBundle {
  zip::testing::Bytes archive;
  std::size_t files = 0;
  std::size_t unpacked = 0;
  std::size_t largest = 0;
};

RealisticBundle zip_folder(const std::filesystem::path& folder);

}  // namespace kwenlo::bench
