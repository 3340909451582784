#pragma once
// The `notification` service as the shell registers it: its commands, and the handler that
// hands each call of the page to the service on a task (the bus may take a moment).
#include <string>
#include <vector>

#include "platform/shell/service.hpp"

namespace kwenlo::services::notification {

shell::Plugin notification_plugin(std::vector<std::string> commands);

}  // namespace kwenlo::services::notification
