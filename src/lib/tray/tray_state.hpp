#pragma once
// The tray state that the page hands to the host with `sync_tray_state`, and its two JSON forms:
// an object of named members or an array of the six fields in order.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/shell/command.hpp"
#include "platform/shell/command_args.hpp"

namespace kwenlo::app {

struct TrayStatePayload {
  std::string tooltip;
  std::optional<std::string> status_line;   // absent or empty: no status line
  std::optional<std::string> update_label;  // absent or empty: no update entry
  std::string show_label;
  std::string quit_label;
  std::uint32_t unread_total = 0;  // validated, used by nothing
  bool operator==(const TrayStatePayload&) const = default;
};

// The record the host uses before the page sends one.
TrayStatePayload default_tray_state();

// Readers of the two forms; on failure the JSON reader's detail text.
Result<TrayStatePayload> parse_tray_state_array(const Json::array_t& elements,
                                                shell::NullWording null_wording);
Result<TrayStatePayload> parse_tray_state_object(const Json::object_t& members,
                                                 shell::NullWording null_wording);
// Either form; any other value is of the wrong type.
Result<TrayStatePayload> read_tray_state_value(const Json& value, shell::NullWording null_wording);

// The argument `payload` of a `sync_tray_state` call, with the command bridge's error texts.
Result<TrayStatePayload> read_tray_state_payload(const shell::CommandCall& call);

}  // namespace kwenlo::app

namespace kwenlo::shell {

template <>
struct ArgType<app::TrayStatePayload> {
  static constexpr bool optional = false;
  static Result<app::TrayStatePayload> read(const Json& v, NullWording w) {
    return app::read_tray_state_value(v, w);
  }
};

}  // namespace kwenlo::shell
