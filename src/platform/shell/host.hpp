#pragma once
// Describing and building an application on a shell backend (GTK, or the in-process test
// shell): host services, the four hooks, then build with the context and run.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/app.hpp"
#include "platform/shell/command.hpp"
#include "platform/shell/context.hpp"
#include "platform/shell/scheme.hpp"
#include "platform/shell/service.hpp"

namespace kwenlo::shell {

using WindowEventHandler = std::function<void(App&, const WindowRef&, WindowEvent&)>;
using AsyncSchemeHandler = std::function<void(App&, SchemeRequest, SchemeResponder)>;
// The program's own commands. Returns whether the call was handled; when not, the shell
// answers "Command {} not found".
using CommandDispatcher = std::function<bool(App&, CommandCall&)>;
using SetupHook = std::function<Result<void>(App&)>;

struct AsyncScheme {
  std::string name;
  AsyncSchemeHandler handler;
};

// The application description. Nothing registered is ever removed.
class HostBuilder {
 public:
  void host_add_plugin(Plugin plugin) {
    installed.push_back("plugin:" + plugin.name);
    plugins.push_back(std::move(plugin));
  }
  // Every handler hears every window event, in the order of registration; a close is
  // prevented when any of them prevents it.
  void host_add_window_event_handler(WindowEventHandler handler) {
    installed.emplace_back("window-event-handler");
    window_event_handlers.push_back(std::move(handler));
  }
  void host_register_async_scheme(std::string name, AsyncSchemeHandler handler) {
    installed.push_back("scheme:" + name);
    schemes.push_back({std::move(name), std::move(handler)});
  }
  void host_set_command_dispatcher(CommandDispatcher dispatcher) {
    installed.emplace_back("command-dispatcher");
    command_dispatcher = std::move(dispatcher);
  }
  void host_set_setup_hook(SetupHook hook) {
    installed.emplace_back("setup-hook");
    setup_hook = std::move(hook);
  }

  std::vector<Plugin> plugins;
  std::vector<WindowEventHandler> window_event_handlers;
  std::vector<AsyncScheme> schemes;
  CommandDispatcher command_dispatcher;
  SetupHook setup_hook;
  // Everything registered, in the order of registration.
  std::vector<std::string> installed;
};

// A built application, ready to run.
class Application {
 public:
  virtual ~Application() = default;
  virtual App& handle() = 0;
  // Runs the event loop: creates the configured windows, calls the setup hook, processes
  // events until the loop ends, and returns the exit code. A setup failure ends the process
  // with "Failed to setup app: …" and status 101.
  virtual int host_run() = 0;
};

class ShellBackend {
 public:
  virtual ~ShellBackend() = default;
  virtual Result<std::unique_ptr<Application>> host_build(HostBuilder description,
                                                          AppContext context) = 0;
};

}  // namespace kwenlo::shell
