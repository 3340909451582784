/*
 * Implements the activation test helpers: a scratch folder made with mkdtemp and removed on
 * destruction, a snapshot of a folder tree as a map from path to content, plain text file reading
 * and writing, and a two-file bundle maker. ScratchFolder creates only its data folder up front.
 * hot-bundle and the folders below it are left to the code under test, or to put_archive.
 */
#include "unit/bundle/activate_support.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kwenlo::bundle::testing {

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kwenlo-activate-XXXXXX");
  // mkdtemp replaces the trailing XXXXXX in place, so pattern then names the folder it created.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
  std::filesystem::create_directories(data_dir());
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchFolder::put_archive(const Bytes& bytes, const std::string& version) {
  std::filesystem::create_directories(hot_bundle());
  auto path = hot_bundle() / ("bundle-" + version + ".zip");
  zip::testing::write_file(path, bytes);
  // The page joins the folder and the name with "/".
  return hot_bundle().string() + "/bundle-" + version + ".zip";
}

std::map<std::string, std::string> tree(const std::filesystem::path& root) {
  std::map<std::string, std::string> result;
  std::error_code ec;
  // A missing root answers an empty map instead of starting an iterator on a path that does not
  // exist.
  if (!std::filesystem::exists(std::filesystem::symlink_status(root, ec))) return result;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::string rel = std::filesystem::relative(it->path(), root).string();
    // The link check comes first because is_directory follows links. The iterator does not descend
    // into linked folders by default, so a link's target is never listed.
    if (it->is_symlink()) {
      result[rel + "@"] = std::filesystem::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      result[rel + "/"] = "";
    } else {
      result[rel] = read_text(it->path());
    }
  }
  return result;
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void make_bundle(const std::filesystem::path& dir, const std::string& marker) {
  std::filesystem::create_directories(dir);
  write_text(dir / "index.html", marker);
  write_text(dir / ".bundle-version", marker);
}

}  // namespace kwenlo::bundle::testing
