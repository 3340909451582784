#pragma once
// The asset provider record of the embedded web application.
// Placeholder until the generated asset table lands: it holds no entries.
#include "platform/shell/assets.hpp"

namespace kwenlo::app {

class EmbeddedAssets final : public shell::AssetProvider {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view) const override {
    return std::nullopt;
  }
  void iterate(const std::function<void(std::string_view, std::span<const std::uint8_t>)>&)
      const override {}
  std::vector<shell::CspHash> page_hashes(std::string_view) const override { return {}; }
  bool operator==(const EmbeddedAssets&) const = default;
};

// The record over the program's constant tables.
EmbeddedAssets embedded_assets();

}  // namespace kwenlo::app
