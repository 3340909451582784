/*
 * Builds the program's description and context, gives both to a shell backend to build the
 * application, then runs its event loop. describe_app registers every service first, then the
 * window event handler, the hotbundle scheme, the command dispatcher and the setup hook. A failed
 * backend build ends the process with the backend's error text.
 */
#include "lib/startup/run_app.hpp"

#include <fmt/format.h>
#include <cstdlib>

#include "lib/bundle/hot_bundle_protocol.hpp"
#include "lib/commands/dispatch.hpp"
#include "lib/context/context_builder.hpp"
#include "lib/shell/setup.hpp"
#include "lib/shell/window_rule.hpp"
#include "lib/startup/context_thread.hpp"
#include "lib/startup/host_services.hpp"
#include "platform/process/panic.hpp"

namespace kwenlo::app {

shell::HostBuilder describe_app() {
  shell::HostBuilder description;
  for (auto& plugin : host_services()) description.host_add_plugin(std::move(plugin));
  description.host_add_window_event_handler(handle_window_event);
  description.host_register_async_scheme("hotbundle", bundle::serve_hot_bundle_request);
  description.host_set_command_dispatcher(command_dispatcher());
  description.host_set_setup_hook(setup_app);
  return description;
}

shell::AppContext load_app_context() {
  const EmbeddedAssets assets = embedded_assets();
  // Capturing assets by reference holds because host_load_context uses the build's result before
  // returning, so assets outlives the thread's work.
  return host_load_context([&assets] { return context_thread_entry(assets); });
}

int start_app(shell::ShellBackend& backend) {
  shell::HostBuilder description = describe_app();
  shell::AppContext context = load_app_context();
  // Both are moved in: from here the description and context belong to the built application.
  auto application = backend.host_build(std::move(description), std::move(context));
  if (!application) {
    process::panic(
        fmt::format("error while running webview shell application: {}", application.error()));
  }
  return (*application)->host_run();
}

void run_app(shell::ShellBackend& backend) {
  // The event loop's exit code from start_app becomes the process status.
  std::exit(start_app(backend));
}

}  // namespace kwenlo::app
