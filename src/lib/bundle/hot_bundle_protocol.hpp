#pragma once
// The `hotbundle` URI scheme: serves the active downloaded bundle.
#include "platform/shell/app.hpp"
#include "platform/shell/scheme.hpp"

namespace kwenlo::app {

void serve_hot_bundle_request(shell::App& app, shell::SchemeRequest request,
                              shell::SchemeResponder responder);

}  // namespace kwenlo::app
