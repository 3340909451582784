#pragma once
// The three network services as host services of the shell: `http`, `websocket` and `updater`,
// sharing one network runtime that lives as long as the registered services.
#include <memory>

#include "platform/net/net_loop.hpp"
#include "platform/shell/service.hpp"

namespace kwenlo::services {

struct NetPlugins {
  shell::Plugin http;
  shell::Plugin websocket;
  shell::Plugin updater;
};

// The services run on `loop` (a new one when none is given); tests and benchmarks hand in a
// loop that trusts their own certificate.
NetPlugins net_plugins(std::shared_ptr<net::NetLoop> loop = nullptr);

}  // namespace kwenlo::services
