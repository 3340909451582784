/*
 * Turns the page's message argument into one of four outgoing frame kinds, checking its shape, the
 * type of its data, the close code and the reason's length. Every refusal is worded through
 * invalid_args_text for the message argument.
 */
#include "lib/services/websocket/outgoing_message.hpp"

#include <fmt/format.h>

#include "platform/shell/command_args.hpp"

namespace kwenlo::services {
namespace {

// The codes a close frame may carry: the defined ones that are not reserved for the local side
// (1004 to 1006 and 1015 never go on the wire), and those of applications and libraries.
bool sendable_close_code(std::uint64_t code) {
  // Example: 1000 and 3999 pass, while 1005, 1015, 999 and 5000 are refused.
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

}  // namespace

Result<WsOutgoing> read_outgoing(const PageCall& call) {
  using shell::NullWording;
  auto bad = [&](std::string_view detail) {
    return fail(shell::invalid_args_text("message", call.command, detail));
  };
  const Json* message =
      call.args.is_object() && call.args.contains("message") ? &call.args.at("message") : nullptr;
  if (message == nullptr) return bad(shell::missing_key_detail(call.command, "message"));
  if (!message->is_object() || !message->contains("type") || !message->at("type").is_string()) {
    return bad(shell::invalid_type_detail(*message, "a message {type, data}", NullWording::Null));
  }
  const std::string type = message->at("type").get<std::string>();
  // Seen in place: binary data may be many megabytes.
  static const Json kAbsent;
  const auto found = message->find("data");
  const Json& data = found != message->end() ? *found : kAbsent;
  if (type == "Text") {
    if (!data.is_string())
      return bad(shell::invalid_type_detail(data, "a string", NullWording::Null));
    return net::WsText{data.get<std::string>()};
  }
  if (type == "Binary") {
    if (data.is_binary()) return net::WsBinary{data.get_binary()};
    // Data that is not JSON binary goes through bytes_arg, wrapped as a call whose only argument
    // is data; null or absent data yields no bytes and is refused.
    auto bytes = bytes_arg(PageCall{call.page, call.command, Json{{"data", data}}, {}}, "data");
    if (!bytes || !*bytes) {
      return bad(shell::invalid_type_detail(data, "a sequence of bytes", NullWording::Null));
    }
    return net::WsBinary{std::move(**bytes)};
  }
  if (type == "Ping") return WsPing{};
  if (type == "Close") {
    WsClose close;
    if (data.is_object()) {
      // When absent, code defaults to 1000 and reason to an empty text.
      const Json code = data.value("code", Json(1000));
      const auto number = as_unsigned(code);
      if (!number || !sendable_close_code(*number)) {
        return bad(shell::invalid_value_detail(code, "a close code", NullWording::Null));
      }
      close.code = static_cast<std::uint16_t>(*number);
      const Json reason = data.value("reason", Json(""));
      // 123 bytes is the WebSocket control-frame payload limit of 125 less the two bytes of the
      // code; size() counts bytes, not characters.
      if (!reason.is_string() || reason.get<std::string>().size() > 123) {
        return bad(shell::invalid_value_detail(reason, "a reason of at most 123 bytes",
                                               NullWording::Null));
      }
      close.reason = reason.get<std::string>();
    } else if (!data.is_null()) {
      return bad(shell::invalid_type_detail(data, "{code, reason} or null", NullWording::Null));
    }
    return close;
  }
  return bad(fmt::format("unknown message type `{}`, expected Text, Binary, Ping or Close", type));
}

}  // namespace kwenlo::services
