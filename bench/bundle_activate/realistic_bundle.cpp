/*
 * Zips every entry under a folder into a RealisticBundle, storing each file deflated (method 8,
 * level 6). It also counts the files, their total unpacked size and the largest file's size.
 */
#include "realistic_bundle.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kwenlo::bench {

RealisticBundle zip_folder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    paths.push_back(item.path());
  }
  // Sorting whole paths puts each directory before everything under it, as a path is a prefix of
  // its children's paths.
  std::sort(paths.begin(), paths.end());
  RealisticBundle bundle;
  std::vector<zip::testing::TestEntry> entries;
  for (const auto& path : paths) {
    std::string name = std::filesystem::relative(path, folder).generic_string();
    if (std::filesystem::is_directory(path)) {
      // Directory entries carry only a name ending in "/" and add nothing to the counts.
      entries.push_back({.name = name + "/"});
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    std::string content(std::istreambuf_iterator<char>(in), {});
    ++bundle.files;
    bundle.unpacked += content.size();
    bundle.largest = std::max(bundle.largest, content.size());
    zip::testing::Bytes data = zip::testing::compress(8, content, 6);
    entries.push_back(
        {.name = std::move(name), .content = std::move(content), .method = 8, .data = data});
  }
  bundle.archive = zip::testing::build_zip(entries);
  return bundle;
}

}  // namespace kwenlo::bench
