#include "lib/bundle/hot_bundle_protocol.hpp"

namespace kwenlo::app {

// The protocol's file answers join here with their issue; until then nothing is served.
void serve_hot_bundle_request(shell::App&, shell::SchemeRequest, shell::SchemeResponder responder) {
  responder.respond(shell::SchemeResponse{.status = 404, .headers = {}, .body = {}});
}

}  // namespace kwenlo::app
