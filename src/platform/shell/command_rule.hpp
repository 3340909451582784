#pragma once
// The rule for one call of the page, the same for every backend: own commands of a local page
// go to the program's dispatcher; every other call must pass the access guard and then reaches
// its service with the grants that matched. The shell's built-in `event` service lives here.
#include <map>
#include <string>
#include <vector>

#include "platform/shell/event_listeners.hpp"
#include "platform/shell/host.hpp"

namespace kwenlo::shell {

// A command of the shell's own that passes without a grant.
using ShellCommandHandler = std::function<void(App&, CommandCall&)>;

class CommandRouter {
 public:
  CommandRouter(const AccessGuard* guard, std::vector<Plugin> plugins, CommandDispatcher dispatcher,
                EventListeners& listeners)
      : guard_(guard),
        plugins_(std::move(plugins)),
        dispatcher_(std::move(dispatcher)),
        listeners_(listeners) {}

  // Registers a command of the shell's own under its whole key ("plugin:…|…"). Not a grant:
  // only a command that hands the page what was already its own (data waiting on a response
  // channel) belongs here. Call before the first route.
  void add_shell_command(std::string key, ShellCommandHandler handler) {
    shell_commands_.insert_or_assign(std::move(key), std::move(handler));
  }

  // Answers the call, now or later (through its resolver), exactly once. The call is moved
  // on to whoever answers it.
  void route(App& app, CommandCall& call) const;

  // The page of a webview went away: its listeners and what every service held for it go.
  void page_gone(const std::string& webview) const;

  EventListeners& listeners() const { return listeners_; }

 private:
  const Plugin* find_service(const std::string& name) const;
  void run_service_command(App& app, CommandCall& call, std::vector<CommandGrant> grants) const;

  const AccessGuard* guard_;
  std::vector<Plugin> plugins_;
  CommandDispatcher dispatcher_;
  EventListeners& listeners_;
  std::map<std::string, ShellCommandHandler, std::less<>> shell_commands_;
};

}  // namespace kwenlo::shell
