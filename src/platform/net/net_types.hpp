#pragma once
// Plain types of the network services, apart from the HTTP library's headers, so that code that
// only reads what the page or a server sent (and its fuzz targets) does not need them.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kwenlo::net {

using Bytes = std::vector<std::uint8_t>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What arrives on a WebSocket connection.
struct WsText {
  std::string text;
};
struct WsBinary {
  Bytes data;
};
struct WsPong {
  Bytes data;
};
struct WsClosed {
  std::uint16_t code = 0;
  std::string reason;
};
struct WsError {
  std::string text;
};
using WsEvent = std::variant<WsText, WsBinary, WsPong, WsClosed, WsError>;

}  // namespace kwenlo::net
