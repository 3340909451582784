#pragma once
// Reading the frame that the page asks `send` to put on a connection (its `message` argument):
// {type: "Text", data: text}, {type: "Binary", data: bytes or [byte values]}, {type: "Ping"} or
// {type: "Close", data: {code, reason} or null}, with the argument-error texts.
#include <cstdint>
#include <string>
#include <variant>

#include "lib/services/net_common/page_args.hpp"
#include "platform/net/net_types.hpp"

namespace kwenlo::services {

struct WsPing {};
struct WsClose {
  std::uint16_t code = 1000;
  std::string reason;
};
using WsOutgoing = std::variant<net::WsText, net::WsBinary, WsPing, WsClose>;

Result<WsOutgoing> read_outgoing(const PageCall& call);

}  // namespace kwenlo::services
