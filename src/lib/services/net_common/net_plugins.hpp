#pragma once
// The three network services as host services of the shell: `http`, `websocket` and `updater`,
// sharing one network runtime that lives as long as the registered services.
#include "platform/shell/service.hpp"

namespace kwenlo::services {

struct NetPlugins {
  shell::Plugin http;
  shell::Plugin websocket;
  shell::Plugin updater;
};

NetPlugins net_plugins();

}  // namespace kwenlo::services
