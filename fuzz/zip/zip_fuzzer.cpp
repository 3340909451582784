// Feeds arbitrary bytes to the ZIP reader and to the extraction into a scratch folder: neither
// may crash, hang or write outside staging, whatever the archive says, and the archive reads
// the same whether its bytes are held in memory or read from a file in pieces.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/bundle/activate_extract.hpp"
#include "platform/fs/fs.hpp"
#include "platform/zip/archive.hpp"
#include "platform/zip/source.hpp"

namespace {

const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kwenlo-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  // Registered after the path exists, so it runs before the path is destroyed.
  static const bool cleanup = (std::atexit([] {
                                 std::error_code ec;
                                 std::filesystem::remove_all(scratch(), ec);
                               }),
                               true);
  (void)cleanup;
  return dir;
}

// What one reading of the archive gives: the open failure, or per entry the failure or the
// content (with its safe path).
std::vector<std::string> read_every_entry(kwenlo::zip::Source source) {
  auto archive = kwenlo::zip::Archive::open(std::move(source));
  if (!archive) return {"open: " + archive.error()};
  std::vector<std::string> seen;
  std::vector<std::uint8_t> content;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    auto entry = archive->entry(i);
    if (!entry) {
      seen.push_back("entry: " + entry.error());
      continue;
    }
    std::string line = entry->safe_path().value_or("(unsafe)") + ": ";
    auto read = archive->read(*entry, content);
    line += read ? std::string(content.begin(), content.end()) : "failed: " + read.error();
    seen.push_back(std::move(line));
  }
  return seen;
}

// The same bytes as a file read in pieces, keeping only its last 64 bytes, so that nearly every
// read goes to the file.
std::vector<std::string> read_every_entry_from_file(const std::vector<std::uint8_t>& bytes) {
  const auto path = scratch() / "archive.zip";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    if (!out) std::abort();
  }
  auto file = kwenlo::fs::ReadFile::open(path);
  if (!file) std::abort();
  const auto size = file->size();
  auto source = kwenlo::zip::Source::from_file(std::move(*file), size, 64);
  if (!source) std::abort();
  auto seen = read_every_entry(std::move(*source));
  std::filesystem::remove(path);
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  // Read from memory and from a file in pieces, the archive reads the same.
  if (read_every_entry(bytes) != read_every_entry_from_file(bytes)) std::abort();
  const auto staging = scratch() / "outer" / "data" / "hot-bundle" / "staging";
  (void)kwenlo::bundle::extract_to_staging(std::move(bytes), staging, "fuzz");
  // Everything written must be below staging: each folder above it holds only the next one.
  auto only = [](const std::filesystem::path& dir, const char* name) {
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
      if (item.path().filename() != name) std::abort();
    }
  };
  only(scratch(), "outer");
  only(scratch() / "outer", "data");
  only(scratch() / "outer" / "data", "hot-bundle");
  only(scratch() / "outer" / "data" / "hot-bundle", "staging");
  return 0;
}
