#include "lib/bundle/bundle_info.hpp"

#include <cstdint>

#include "lib/bundle/bundle_dirs.hpp"
#include "platform/fs/fs.hpp"

namespace kwenlo::app {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at `p`, or of its maximal invalid prefix negated
// (at least one byte), following Unicode's "maximal subpart" rule for substitution. GLib
// replaces every invalid byte separately, so this is written out here.
std::ptrdiff_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  std::ptrdiff_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (std::ptrdiff_t i = 1; i < length; ++i) {
    if (p + i == end) return -i;
    const unsigned char next = p[i];
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return -i;
  }
  return length;
}

}  // namespace

std::optional<std::string> get_bundle_info(shell::App& app) {
  auto active = active_bundle_dir(app);
  if (!active) return std::nullopt;
  auto text = fs::fs_read_to_string(*active / kBundleVersionFile);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Result<std::string> get_bundle_cache_dir(shell::App& app) {
  auto root = bundle_root_dir(app);
  if (!root) return fail(root.error());
  return path_to_text(*root);
}

std::string path_to_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  std::string text;
  text.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const std::ptrdiff_t n = utf8_sequence(p, end);
    if (n > 0) {
      text.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
      p += n;
    } else {
      text += kReplacement;
      p += -n;
    }
  }
  return text;
}

}  // namespace kwenlo::app
