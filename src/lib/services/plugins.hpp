#pragma once
// The local host services as the shell receives them: each one's handler (and what it drops
// when a page goes away), to be attached to its registration.
#include "platform/shell/service.hpp"

namespace kwenlo::services {

struct ServiceParts {
  shell::ServiceHandler handler;
  shell::PageGoneHandler page_gone;
  std::string page_hook;
};

ServiceParts shell_open_service();
ServiceParts clipboard_service();
ServiceParts os_service();
ServiceParts opener_service();
ServiceParts fs_service();
ServiceParts process_service();

// The registration with these parts attached.
shell::Plugin with_parts(shell::Plugin plugin, ServiceParts parts);

}  // namespace kwenlo::services
