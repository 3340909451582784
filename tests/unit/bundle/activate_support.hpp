#pragma once
// A scratch local data folder for the activation tests, with helpers to look at its tree.
#include <filesystem>
#include <map>
#include <string>

#include "unit/zip/zip_builder.hpp"

namespace kwenlo::bundle::testing {

using zip::testing::Bytes;

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path data_dir() const { return path_ / "data"; }  // the local data folder
  std::filesystem::path hot_bundle() const { return data_dir() / "hot-bundle"; }
  std::filesystem::path staging() const { return hot_bundle() / "staging"; }
  std::filesystem::path active() const { return hot_bundle() / "active"; }
  std::filesystem::path previous() const { return hot_bundle() / "previous"; }

  // Writes the archive as the page would, into hot-bundle, and returns its path text.
  std::string put_archive(const Bytes& bytes, const std::string& version = "1.0.0");

 private:
  std::filesystem::path path_;
};

// Every path below `root` (relative, "/" for folders, "@" for links) with file contents.
std::map<std::string, std::string> tree(const std::filesystem::path& root);

void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_text(const std::filesystem::path& path);

// A bundle folder holding index.html with `marker` and a .bundle-version.
void make_bundle(const std::filesystem::path& dir, const std::string& marker);

}  // namespace kwenlo::bundle::testing
