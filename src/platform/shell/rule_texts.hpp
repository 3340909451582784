#pragma once
// The answers of the rule for one call that the page sees when a call goes nowhere: every
// backend and service takes them from here, so that the texts cannot drift apart.
#include <fmt/format.h>

#include <string>
#include <string_view>

namespace kwenlo::shell {

// A call that the access guard refuses; `command` is the whole name as the page sent it.
inline std::string refusal_text(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

// A granted call whose service is not registered.
inline std::string plugin_not_found_text(std::string_view service) {
  return fmt::format("plugin {} not found", service);
}

// A call whose service (or own command table) has no command of that name.
inline std::string command_not_found_text(std::string_view command) {
  return fmt::format("Command {} not found", command);
}

}  // namespace kwenlo::shell
