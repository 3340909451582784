#pragma once
// The asset provider of the embedded web application: Brotli-compressed files in a
// perfect-hash table, with the script hashes of the security policy. The tables are constants
// of the program image written by the asset table build step; the record only refers to them.
#include <cstdint>
#include <span>

#include "platform/hash/perfect_hash.hpp"
#include "platform/shell/assets.hpp"

namespace kwenlo::app {

struct AssetTables {
  // "/"-rooted key -> one Brotli stream.
  hash::PerfectHashMap<std::span<const std::uint8_t>> assets;
  // One hash per script file (".js"), in table order.
  std::span<const shell::CspHash> script_hashes;
  // Page key -> the hashes of its inline scripts, in document order.
  hash::PerfectHashMap<std::span<const shell::CspHash>> pages;
  // The decoded length of each asset entry, in the entries' order (empty: not recorded). Only a
  // first capacity for get(): a wrong value costs speed, never bytes.
  std::span<const std::size_t> decoded_sizes;
};

class EmbeddedAssets final : public shell::AssetProvider {
 public:
  explicit EmbeddedAssets(const AssetTables& tables) : tables_(tables) {}

  // Decodes anew on every call; a stream that fails to decode counts as absent.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit)
      const override;
  std::vector<shell::CspHash> page_hashes(std::string_view page_key) const override;

  const AssetTables& tables() const { return tables_; }
  // Records are equal when they refer to the same tables.
  bool operator==(const EmbeddedAssets& other) const;

 private:
  AssetTables tables_;
};

// The record over the program's constant tables (the built-in page).
EmbeddedAssets embedded_assets();

}  // namespace kwenlo::app
