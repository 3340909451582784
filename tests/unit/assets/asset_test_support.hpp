#pragma once
// Shared helpers of the asset tests: reading fixture files, hashing as a browser does, and
// an application context over a generated table.
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/context/app_config.hpp"
#include "lib/context/embedded_assets.hpp"
#include "platform/shell/context.hpp"

namespace kwenlo::testing {

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Every regular file below `root` by its "/"-rooted key.
inline std::map<std::string, std::string> folder_files(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) {
      files["/" + item.path().lexically_relative(root).generic_string()] = read_bytes(item.path());
    }
  }
  return files;
}

// "'sha256-<base64>'" of the bytes, computed here rather than by the build step.
inline std::string sha256_source(std::string_view bytes) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char base64[45];
  const int length = EVP_EncodeBlock(base64, digest, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

inline shell::AppContext context_over(const app::AssetTables& tables) {
  shell::AppContext context;
  context.config = app::make_app_config();
  context.assets = std::make_unique<app::EmbeddedAssets>(tables);
  return context;
}

}  // namespace kwenlo::testing
