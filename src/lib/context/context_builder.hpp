#pragma once
// Builds the application context record in one straight pass from constants.
#include "lib/context/embedded_assets.hpp"
#include "platform/shell/context.hpp"

namespace kwenlo::app {

shell::AppContext build_context(const EmbeddedAssets& assets);

// The context thread's entry point: the builder's record, unchanged.
shell::AppContext context_thread_entry(const EmbeddedAssets& assets);

}  // namespace kwenlo::app
