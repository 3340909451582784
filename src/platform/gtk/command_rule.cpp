/*
 * Decides how each call of the page is answered. Calls without the "plugin:" prefix go to the
 * dispatcher, after the access guard unless they come from a local page and no guard asks for
 * grants. A local page's channel take skips the grant check. Every other plugin call must pass the
 * guard before run_plugin_command splits it into service and command. The `event` service is
 * answered by EventListeners, which keeps listener ids by webview and event under one mutex;
 * refused and unknown calls get an error through command_respond.
 */
#include "platform/gtk/command_rule.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/shell/channel.hpp"

namespace kwenlo::gtk {
namespace {

// A call named "plugin:<service>|<command>" is a plugin call; any other name is an own command of
// the app.
constexpr std::string_view kPluginPrefix = "plugin:";

// Event names the page may listen to: letters, digits and "-", "/", ":", "_".
bool valid_event_name(const std::string& name) {
  // An empty name fails. For example "app-ready:1" passes, while "a b" fails on the space. The
  // unsigned char parameter keeps isalnum's argument in range for bytes above 127.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

// The type is tested before the characters, so the page gets one of two messages, each naming the
// command.
Result<std::string> event_arg(const Json& args, const char* command) {
  if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
    return fail(fmt::format("invalid args `event` for command `{}`: expected a string", command));
  }
  auto event = args["event"].get<std::string>();
  if (!valid_event_name(event)) {
    return fail(fmt::format(
        "invalid args `event` for command `{}`: Event name must include only alphanumeric "
        "characters, `-`, `/`, `:` and `_`.",
        command));
  }
  return event;
}

Result<std::uint64_t> id_arg(const Json& args, const char* key, const char* command) {
  // Integers read from the page's JSON are unsigned, those built in the host signed.
  const bool present = args.is_object() && args.contains(key);
  // When the key is absent the reference binds to `args` itself, but `present` is false and the
  // value is never read.
  const Json& value = present ? args[key] : args;
  // For example 5 passes, -1 fails as a negative signed integer, and 1.5 fails as no integer. A
  // host-built signed 3 passes the int64 test.
  if (!present || !value.is_number_integer() ||
      (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)) {
    return fail(fmt::format("invalid args `{}` for command `{}`: expected an unsigned integer", key,
                            command));
  }
  return args[key].get<std::uint64_t>();
}

}  // namespace

std::string refusal_text(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

// Both arguments are checked before the lock is taken. A handler id already listed leaves the set
// as it was, and the id is returned to the page.
Result<Json> EventListeners::listen(const std::string& webview, const Json& args) {
  auto event = event_arg(args, "listen");
  if (!event) return fail(event.error());
  auto id = id_arg(args, "handler", "listen");
  if (!id) return fail(id.error());
  std::lock_guard guard(lock_);
  listeners_[webview][*event].insert(*id);
  return Json(*id);
}

// Removing an unknown webview, event or id is no error: the answer is null either way.
Result<Json> EventListeners::unlisten(const std::string& webview, const Json& args) {
  auto event = event_arg(args, "unlisten");
  if (!event) return fail(event.error());
  auto id = id_arg(args, "eventId", "unlisten");
  if (!id) return fail(id.error());
  std::lock_guard guard(lock_);
  auto view = listeners_.find(webview);
  if (view != listeners_.end()) {
    auto found = view->second.find(*event);
    if (found != view->second.end()) {
      found->second.erase(*id);
      // Dropping an empty set means handlers() finds nothing, and the map does not keep events no
      // one listens to. The webview's entry stays until forget().
      if (found->second.empty()) view->second.erase(found);
    }
  }
  return Json(nullptr);
}

// Returns a copy, so the caller walks it outside the lock, in ascending id order as the std::set
// keeps it.
std::vector<std::uint64_t> EventListeners::handlers(const std::string& webview,
                                                    const std::string& event) const {
  std::lock_guard guard(lock_);
  auto view = listeners_.find(webview);
  if (view == listeners_.end()) return {};
  auto found = view->second.find(event);
  if (found == view->second.end()) return {};
  return {found->second.begin(), found->second.end()};
}

void EventListeners::forget(const std::string& webview) {
  std::lock_guard guard(lock_);
  listeners_.erase(webview);
}

// Without a guard, every call that needs a grant is refused.
bool CommandRouter::allowed(const shell::CommandCall& call) const {
  if (guard_ == nullptr) return false;
  return check_command_access(*guard_, call.name, call.window_label, call.webview_label,
                              call.origin)
      .has_value();
}

void CommandRouter::route(shell::App& app, shell::CommandCall& call) const {
  if (!call.name.starts_with(kPluginPrefix)) {
    // Own commands pass untested from a local page unless the guard asks for grants.
    const bool untested = call.origin.local && (guard_ == nullptr || !guard_->own_command_check);
    // For example, a local page with no guard goes straight to the dispatcher, while a remote page
    // is refused when no guard exists.
    if (!untested && !allowed(call)) {
      command_respond(call, fail(refusal_text(call.name)));
      return;
    }
    // An empty dispatcher, or one that returns false, leaves the call unanswered, so it is
    // answered here as not found.
    const bool handled = dispatcher_ && dispatcher_(app, call);
    if (!handled) command_respond(call, fail(fmt::format("Command {} not found", call.name)));
    return;
  }
  // The page's take of what waits on its response channels needs no grant; only the denied
  // commands stop it.
  if (call.name == shell::kChannelTakeCommand && call.origin.local && call.channels &&
      (guard_ == nullptr || !guard_->denied_commands.contains(call.name))) {
    // answer_take answers the call itself.
    call.channels->answer_take(call);
    return;
  }
  if (!allowed(call)) {
    command_respond(call, fail(refusal_text(call.name)));
    return;
  }
  run_plugin_command(call);
}

void CommandRouter::run_plugin_command(shell::CommandCall& call) const {
  // For example "plugin:event|listen" gives service "event" and command "listen". With no bar, all
  // of the rest is the service and the command is empty.
  std::string_view rest = std::string_view(call.name).substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  const std::string service(rest.substr(0, bar));
  const std::string command(bar == std::string_view::npos ? "" : rest.substr(bar + 1));

  if (service == "event") {
    // Arguments that are not Json become an empty object, which event_arg refuses.
    const Json* args = std::get_if<Json>(&call.args);
    const Json empty = Json::object();
    if (command == "listen") {
      command_respond(call, listeners_.listen(call.webview_label, args ? *args : empty));
    } else if (command == "unlisten") {
      command_respond(call, listeners_.unlisten(call.webview_label, args ? *args : empty));
    } else {
      command_respond(call, fail(fmt::format("Command {} not found", command)));
    }
    return;
  }
  // A service absent from plugins_ is answered "plugin … not found" rather than "Command … not
  // found".
  const bool registered = std::any_of(plugins_.begin(), plugins_.end(),
                                      [&](const shell::Plugin& p) { return p.name == service; });
  if (!registered) {
    command_respond(call, fail(fmt::format("plugin {} not found", service)));
    return;
  }
  // The host services' command bodies join with their own work; until then every command of
  // a registered service is unknown to it.
  command_respond(call, fail(fmt::format("Command {} not found", command)));
}

}  // namespace kwenlo::gtk
