#pragma once
// One WebSocket connection of a test: its opening outcome and every event, in arrival order.
#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/net/websocket_client.hpp"
#include "unit/net/net_wait.hpp"

namespace kwenlo::testing {

struct WsSession {
  Inbox<Result<std::string>> opened;
  Inbox<net::WsEvent> events;
  std::shared_ptr<net::WebSocketConnection> connection;

  WsSession(net::NetLoop& loop, const std::string& url, net::WebSocketOptions options = {}) {
    connection = net::WebSocketConnection::connect(
        loop, url, std::move(options), [this](Result<std::string> r) { opened.put(r); },
        [this](net::WsEvent e) { events.put(std::move(e)); });
  }
  // Everything up to and with the close.
  std::vector<net::WsEvent> until_closed() {
    std::vector<net::WsEvent> seen;
    do {
      seen.push_back(events.take(std::chrono::seconds(10)));
    } while (!std::holds_alternative<net::WsClosed>(seen.back()));
    return seen;
  }
};

}  // namespace kwenlo::testing
