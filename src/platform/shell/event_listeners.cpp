/*
 * Keeps, per webview and event name, the set of handler ids a page registered, checking the page's
 * arguments before taking the lock. listen and unlisten are the event service's two commands,
 * handlers reads the ids for delivery, and forget drops a webview's whole entry when its page
 * goes.
 */
#include "platform/shell/event_listeners.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace kwenlo::shell {
namespace {

// Event names the page may listen to: letters, digits and "-", "/", ":", "_".
bool valid_event_name(const std::string& name) {
  // Casting each byte to unsigned char keeps std::isalnum defined for bytes above 127; an empty
  // name is refused.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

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
  // Falling back to args itself avoids indexing a missing key; the !present test then refuses it.
  const Json& value = present ? args[key] : args;
  // Accepted: 5 from the page (unsigned) or 5 built in the host (signed); refused: -1, 5.5 and
  // strings.
  if (!present || !value.is_number_integer() ||
      (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)) {
    return fail(fmt::format("invalid args `{}` for command `{}`: expected an unsigned integer", key,
                            command));
  }
  return args[key].get<std::uint64_t>();
}

}  // namespace

Result<Json> EventListeners::listen(const std::string& webview, const Json& args) {
  auto event = event_arg(args, "listen");
  if (!event) return fail(event.error());
  auto id = id_arg(args, "handler", "listen");
  if (!id) return fail(id.error());
  std::lock_guard guard(lock_);
  // The set makes a repeated listen with the same id a no-op; the id is returned as the answer.
  listeners_[webview][*event].insert(*id);
  return Json(*id);
}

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
      // Empty event entries are dropped, and unlisten answers null whether or not anything was
      // removed.
      if (found->second.empty()) view->second.erase(found);
    }
  }
  return Json(nullptr);
}

std::vector<std::uint64_t> EventListeners::handlers(const std::string& webview,
                                                    const std::string& event) const {
  std::lock_guard guard(lock_);
  auto view = listeners_.find(webview);
  if (view == listeners_.end()) return {};
  auto found = view->second.find(event);
  if (found == view->second.end()) return {};
  // A copy in ascending id order, usable after the lock is released.
  return {found->second.begin(), found->second.end()};
}

void EventListeners::forget(const std::string& webview) {
  std::lock_guard guard(lock_);
  listeners_.erase(webview);
}

}  // namespace kwenlo::shell
