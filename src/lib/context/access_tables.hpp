#pragma once
// The permission catalogues and the capability table, built from constants.
#include "platform/shell/access.hpp"

namespace kwenlo::app {

shell::CatalogueTable make_catalogue_table();
shell::CapabilityTable make_capability_table();

}  // namespace kwenlo::app
