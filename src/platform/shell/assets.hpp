#pragma once
// The asset provider: the embedded web application as the shell reads it. An implementation
// owns (or refers to) its tables; the shell calls these four operations for every request of
// its own app address.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kwenlo::shell {

struct CspHash {
  enum class Kind : std::uint8_t { Script = 0, Style = 1 };
  Kind kind;
  std::string_view text;  // a quoted policy source: 'sha256-…='
  bool operator==(const CspHash&) const = default;
};

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual void setup() {}
  // The decoded content of the entry with exactly this key, or nothing.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Every entry in table order, with its stored (compressed) content.
  virtual void iterate(
      const std::function<void(std::string_view key, std::span<const std::uint8_t> stored)>& visit)
      const = 0;
  // The script-hash list followed by the page's own inline-script hashes.
  virtual std::vector<CspHash> page_hashes(std::string_view page_key) const = 0;
};

}  // namespace kwenlo::shell
