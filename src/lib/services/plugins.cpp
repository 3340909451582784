/*
 * Builds the ServiceParts of the shell-open, clipboard, os and process services, and copies them
 * onto a registration with with_parts. The shell-open handler runs on the asynchronous runtime and
 * adds the shell link hook. The other three answer the call directly on the thread that delivers
 * it.
 */
#include "lib/services/plugins.hpp"

#include "lib/services/clipboard/clipboard_service.hpp"
#include "lib/services/os/os_service.hpp"
#include "lib/services/page_hooks.hpp"
#include "lib/services/process/process_service.hpp"
#include "lib/services/service_call.hpp"
#include "lib/services/shell/shell_service.hpp"

namespace kwenlo::services {

shell::Plugin with_parts(shell::Plugin plugin, ServiceParts parts) {
  // All three parts are replaced, so a part left empty here clears whatever the registration
  // carried.
  plugin.handler = std::move(parts.handler);
  plugin.page_gone = std::move(parts.page_gone);
  plugin.page_hook = std::move(parts.page_hook);
  return plugin;
}

ServiceParts shell_open_service() {
  return {.handler =
              [](shell::ServiceCall call) {
                // Starting a handler may wait on the desktop: off the UI thread.
                in_task(std::move(call), [](shell::ServiceCall& c) {
                  const auto& plugins = c.app().context().config.plugins;
                  auto found = plugins.find("shell");
                  // Without a "shell" entry the settings are an empty object, which has no "open"
                  // and so admits no target.
                  const Json settings = found == plugins.end() ? Json::object() : found->second;
                  return shell_open::run_shell_command(c.command(), json_args(c), settings,
                                                       opener::desktop_launcher());
                });
              },
          .page_hook = shell_link_hook()};
}

ServiceParts clipboard_service() {
  return {.handler = [](shell::ServiceCall call) {
    App& app = call.app();
    call.respond(clipboard::run_clipboard_command(
        call.command(), json_args(call),
        [&app](std::string text) { return app.clipboard_write_text(std::move(text)); }));
  }};
}

ServiceParts os_service() {
  return {.handler = [](shell::ServiceCall call) {
    call.respond(os::run_os_command(call.command()));
  }};
}

ServiceParts process_service() {
  return {.handler = [](shell::ServiceCall call) {
    App& app = call.app();
    call.respond(process::run_process_command(call.command(), [&app] { return app.restart(); }));
  }};
}

}  // namespace kwenlo::services
