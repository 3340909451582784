#pragma once
// Small helpers for the handlers of the local services.
#include <memory>
#include <utility>

#include "platform/shell/service.hpp"

namespace kwenlo::services {

using shell::App;

// The call's JSON arguments (an empty object when the page sent raw bytes instead).
inline const Json& json_args(const shell::ServiceCall& call) {
  static const Json kNone = Json::object();
  const Json* args = std::get_if<Json>(&call.args());
  return args != nullptr ? *args : kNone;
}

// Runs `work` on the asynchronous runtime and answers the call with its result.
template <class Work>
void in_task(shell::ServiceCall call, Work work) {
  App& app = call.app();
  // Shared: a task is a copyable function and the call is move-only.
  auto held = std::make_shared<shell::ServiceCall>(std::move(call));
  app.spawn_async_task([held, work = std::move(work)] { held->respond(work(*held)); });
}

}  // namespace kwenlo::services
