#pragma once
// The frontend folder read as the asset table's contents.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kwenlo::assetgen {

struct SourceFile {
  std::string key;  // "/" + the path below the folder, "/" between folders
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> compressed;
};

// Every regular file below `root`, sorted by key. Fails on names that are not UTF-8.
std::vector<SourceFile> read_asset_folder(const std::filesystem::path& root);

// Brotli-compresses every file's bytes, on up to `threads` threads.
void compress_all(std::vector<SourceFile>& files, int quality, unsigned threads);

}  // namespace kwenlo::assetgen
