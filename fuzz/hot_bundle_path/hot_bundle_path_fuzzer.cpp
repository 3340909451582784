// Feeds arbitrary addresses to the path rules of the `hotbundle` scheme: they may never crash,
// and every path they accept must name a file inside the active folder.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/bundle/hot_bundle_path.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view uri(reinterpret_cast<const char*>(data), size);
  std::string_view path = kwenlo::bundle::request_path(uri);
  if (path.empty() || path.find_first_of("?#") != std::string_view::npos) std::abort();
  auto names = kwenlo::bundle::bundle_file_names(path);
  if (!names) return 0;
  if (names->empty()) std::abort();
  for (std::string_view name : *names) {
    // Appended one by one below the active folder, none of these can climb out of it or name
    // a root, a drive or a device.
    if (name.empty() || name == "." || name == "..") std::abort();
    if (name.find_first_of("/\\") != std::string_view::npos) std::abort();
    bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
    if (letter && name.size() >= 2 && name[1] == ':') std::abort();
  }
  return 0;
}
