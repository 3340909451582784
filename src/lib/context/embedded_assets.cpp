#include "lib/context/embedded_assets.hpp"

namespace kwenlo::app {

EmbeddedAssets embedded_assets() { return EmbeddedAssets{}; }

}  // namespace kwenlo::app
