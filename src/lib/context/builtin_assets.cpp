// The record over the program's own constant tables, apart from the provider itself so that
// the provider builds without them (the fuzz build has no generated tables).
#include "dist_assets.hpp"
#include "lib/context/embedded_assets.hpp"

namespace kwenlo::app {

EmbeddedAssets embedded_assets() {
  return EmbeddedAssets(generated::dist_asset_tables);
}

}  // namespace kwenlo::app
