// Feeds arbitrary bytes to the ZIP reader and to the extraction into a scratch folder: neither
// may crash, hang or write outside staging, whatever the archive says.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "lib/bundle/activate_extract.hpp"
#include "platform/zip/archive.hpp"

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

void read_every_entry(const std::vector<std::uint8_t>& bytes) {
  auto archive = kwenlo::zip::Archive::open(bytes);
  if (!archive) return;
  std::vector<std::uint8_t> content;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    auto entry = archive->entry(i);
    if (!entry) continue;
    (void)entry->safe_path();
    (void)archive->read(*entry, content);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  read_every_entry(bytes);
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
