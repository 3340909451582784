#pragma once
// The rule for one call of the page, apart from GTK: own commands of a local page go to the
// dispatcher; "plugin:" commands must pass the access guard and then reach their service. The
// shell's built-in `event` service (the page's listeners) lives here too.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/shell/host.hpp"

namespace kwenlo::gtk {

// Listener ids that the page registered through "plugin:event|listen", by webview and event.
class EventListeners {
 public:
  Result<Json> listen(const std::string& webview, const Json& args);
  Result<Json> unlisten(const std::string& webview, const Json& args);
  std::vector<std::uint64_t> handlers(const std::string& webview, const std::string& event) const;
  // A new document in the webview: its old handlers are gone with the old page.
  void forget(const std::string& webview);

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::map<std::string, std::set<std::uint64_t>>> listeners_;
};

class CommandRouter {
 public:
  CommandRouter(const shell::AccessGuard* guard, std::vector<shell::Plugin> plugins,
                shell::CommandDispatcher dispatcher, EventListeners& listeners)
      : guard_(guard),
        plugins_(std::move(plugins)),
        dispatcher_(std::move(dispatcher)),
        listeners_(listeners) {}

  // Answers the call, now or later (through its resolver), exactly once.
  void route(shell::App& app, shell::CommandCall& call) const;

 private:
  bool allowed(const shell::CommandCall& call) const;
  void run_plugin_command(shell::CommandCall& call) const;

  const shell::AccessGuard* guard_;
  std::vector<shell::Plugin> plugins_;
  shell::CommandDispatcher dispatcher_;
  EventListeners& listeners_;
};

std::string refusal_text(std::string_view command);

}  // namespace kwenlo::gtk
