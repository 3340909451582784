#pragma once
// The opening handshake of a WebSocket client over a connection of our own (GIO's socket
// client, TLS checked against the HTTP session's trust store): libsoup's own WebSocket connect
// keeps the connection to itself, and reading from it cannot be paused, so the connection is
// made here and handed to libsoup only as a stream that can (pausable_stream). libsoup still
// frames the messages; its handshake helpers make the request's headers.
#include <libsoup/soup.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/net/net_loop.hpp"
#include "platform/net/net_types.hpp"
#include "platform/shell/result.hpp"

namespace kwenlo::net {

struct Handshaken {
  gtk::GRef<SoupWebsocketConnection> connection;
  GIOStream* stream = nullptr;  // the pausable stream under it, owned by the connection
  std::string protocol;         // the subprotocol the server chose; empty: none
};

// Connects to `url` (ws or wss) and makes the handshake, then calls `done` on the network
// thread; "connection cancelled" once `cancellable` is cancelled.
void websocket_handshake(NetLoop& loop, const std::string& url, const HeaderList& headers,
                         const std::vector<std::string>& protocols, GCancellable* cancellable,
                         std::function<void(Result<Handshaken>)> done);

}  // namespace kwenlo::net
