/*
 * Routes each page call to whoever answers it. route chooses by the "plugin:" prefix: other names
 * go to the program's dispatcher, prefixed ones to the shell's own table or, after the guard, to
 * run_service_command, which splits service from command at '|' and passes on the grants that
 * matched. page_gone clears a webview's listeners and calls the page_gone hook of every plugin
 * that has one.
 */
#include "platform/shell/command_rule.hpp"

#include <algorithm>

#include "platform/shell/rule_texts.hpp"

namespace kwenlo::shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// With no guard every call is refused, since the empty optional is read as no match.
std::optional<std::vector<CommandGrant>> matching_grants(const AccessGuard* guard,
                                                         const CommandCall& call) {
  if (guard == nullptr) return std::nullopt;
  return check_command_access(*guard, call.name, call.window_label, call.webview_label,
                              call.origin);
}

}  // namespace

void CommandRouter::route(App& app, CommandCall& call) const {
  // Own commands pass untested from a local page unless the guard asks for grants; the table
  // holds none, so from anywhere else they are refused.
  if (!call.name.starts_with(kPluginPrefix)) {
    // A local page skips the guard only when there is no guard or the guard leaves
    // own_command_check off; a page that is not local always needs grants.
    const bool untested = call.origin.local && (guard_ == nullptr || !guard_->own_command_check);
    if (!untested && !matching_grants(guard_, call)) {
      command_respond(call, fail(refusal_text(call.name)));
      return;
    }
    // A missing dispatcher, or one that returns false, yields the not-found answer, so the call is
    // answered either way.
    const bool handled = dispatcher_ && dispatcher_(app, call);
    if (!handled) command_respond(call, fail(command_not_found_text(call.name)));
    return;
  }
  // A denied shell command is not run from the table; it falls through to the guard like any
  // service call.
  const bool denied = guard_ != nullptr && guard_->denied_commands.contains(call.name);
  if (!denied) {
    if (auto own = shell_commands_.find(call.name); own != shell_commands_.end()) {
      own->second(app, call);
      return;
    }
  }
  auto grants = matching_grants(guard_, call);
  if (!grants) {
    command_respond(call, fail(refusal_text(call.name)));
    return;
  }
  run_service_command(app, call, std::move(*grants));
}

const Plugin* CommandRouter::find_service(const std::string& name) const {
  auto found = std::find_if(plugins_.begin(), plugins_.end(),
                            [&](const Plugin& plugin) { return plugin.name == name; });
  return found == plugins_.end() ? nullptr : &*found;
}

void CommandRouter::run_service_command(App& app, CommandCall& call,
                                        std::vector<CommandGrant> grants) const {
  // For "plugin:fs|read" the service is "fs" and the command "read"; without '|' the command is
  // empty, which is answered as not found unless the plugin lists it.
  std::string_view rest = std::string_view(call.name).substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  std::string service(rest.substr(0, bar));
  std::string command(bar == std::string_view::npos ? "" : rest.substr(bar + 1));

  if (service == "event") {
    const Json* args = std::get_if<Json>(&call.args);
    const Json empty = Json::object();
    if (command == "listen") {
      command_respond(call, listeners_.listen(call.webview_label, args ? *args : empty));
    } else if (command == "unlisten") {
      command_respond(call, listeners_.unlisten(call.webview_label, args ? *args : empty));
    } else {
      command_respond(call, fail(command_not_found_text(command)));
    }
    return;
  }
  const Plugin* plugin = find_service(service);
  if (plugin == nullptr) {
    command_respond(call, fail(plugin_not_found_text(service)));
    return;
  }
  const bool known = std::find(plugin->commands.begin(), plugin->commands.end(), command) !=
                     plugin->commands.end();
  // A plugin without a handler answers as if the command were unknown.
  if (!known || !plugin->handler) {
    command_respond(call, fail(command_not_found_text(command)));
    return;
  }
  plugin->handler(ServiceCall(app, guard_, std::move(call), std::move(service), std::move(command),
                              std::move(grants)));
}

void CommandRouter::page_gone(const std::string& webview) const {
  listeners_.forget(webview);
  for (const auto& plugin : plugins_) {
    if (plugin.page_gone) plugin.page_gone(webview);
  }
}

}  // namespace kwenlo::shell
