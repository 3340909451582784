/*
 * Serves the embedded web application from constant tables. A lookup finds an entry's Brotli
 * stream and decodes it, and iteration hands out the stored streams. The page hash list joins the
 * shared script hashes with one page's inline ones.
 */
#include "lib/context/embedded_assets.hpp"

#include "platform/compress/brotli.hpp"

namespace kwenlo::app {
namespace {

template <class T>
bool same_span(std::span<const T> a, std::span<const T> b) {
  return a.data() == b.data() && a.size() == b.size();
}

template <class V>
bool same_map(const hash::PerfectHashMap<V>& a, const hash::PerfectHashMap<V>& b) {
  return a.hash_key == b.hash_key && same_span(a.displacements, b.displacements) &&
         same_span(a.entries, b.entries);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
  const auto* entry = tables_.assets.find(key);
  if (entry == nullptr) return std::nullopt;
  // The entry's position in the entries span picks its decoded size. When no size is recorded, the
  // compressed length serves only as the starting capacity.
  const auto index = static_cast<std::size_t>(entry - tables_.assets.entries.data());
  const std::size_t capacity =
      index < tables_.decoded_sizes.size() ? tables_.decoded_sizes[index] : entry->value.size();
  return compress::brotli_decode(entry->value, capacity);
}

void EmbeddedAssets::iterate(
    const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit) const {
  // Visits the stored compressed bytes, not decoded ones.
  for (const auto& entry : tables_.assets.entries) visit(entry.key, entry.value);
}

std::vector<shell::CspHash> EmbeddedAssets::page_hashes(std::string_view page_key) const {
  // The shared script hashes come first, then the page's own; an unknown page gets only the shared
  // ones.
  std::vector<shell::CspHash> hashes(tables_.script_hashes.begin(), tables_.script_hashes.end());
  if (const auto* page = tables_.pages.find(page_key)) {
    hashes.insert(hashes.end(), page->value.begin(), page->value.end());
  }
  return hashes;
}

bool EmbeddedAssets::operator==(const EmbeddedAssets& other) const {
  return same_map(tables_.assets, other.tables_.assets) &&
         same_span(tables_.script_hashes, other.tables_.script_hashes) &&
         same_map(tables_.pages, other.tables_.pages) &&
         same_span(tables_.decoded_sizes, other.tables_.decoded_sizes);
}

}  // namespace kwenlo::app
