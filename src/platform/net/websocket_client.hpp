#pragma once
// One WebSocket connection on the network runtime. Incoming frames are handed to one event
// callback in the order they arrive, on the network thread; sending and closing may be asked
// from any thread and go out in the order asked. While the receiver says it is behind, the
// connection stops reading from its socket, so that a fast sender is held back by the
// transport instead of filling the host's memory.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/net/http_client.hpp"
#include "platform/net/net_loop.hpp"
#include "platform/net/websocket_handshake.hpp"

namespace kwenlo::net {

struct WebSocketOptions {
  HeaderList headers;
  std::vector<std::string> protocols;
  // Largest incoming message, in bytes.
  std::uint64_t max_message_size = 64ull << 20;
  // Seconds between the pings that keep the connection alive; 0: none.
  unsigned ping_interval_seconds = 0;
  // Milliseconds the opening handshake may take; none: the network runtime's I/O timeout.
  std::optional<std::uint32_t> connect_timeout_ms;
  // Asked after each message handed on: true holds reading back until it says false again.
  std::function<bool()> receiver_behind;
};

class WebSocketConnection : public std::enable_shared_from_this<WebSocketConnection> {
 public:
  // The handshake's outcome: the subprotocol the server chose (empty: none), or the failure.
  using Opened = std::function<void(Result<std::string>)>;
  using Events = std::function<void(WsEvent)>;

  // Opens the connection; `opened` reports the handshake's outcome, then `events` gets every
  // frame, and finally one WsClosed (after a WsError when the connection failed).
  static std::shared_ptr<WebSocketConnection> connect(NetLoop& loop, std::string url,
                                                      WebSocketOptions options, Opened opened,
                                                      Events events);
  ~WebSocketConnection();

  void send_text(std::string text);
  void send_binary(Bytes data);
  // Sends a ping frame within about a second. libsoup offers no call for a single ping, so its
  // keep-alive timer is set to one second and put back when the pong comes.
  void ping();
  // Starts the closing handshake; code 0 sends a close frame without a code.
  void close(std::uint16_t code, std::string reason);
  // Drops the connection at once without waiting for the peer (the page went away).
  void abort();

  WebSocketConnection(NetLoop& loop, WebSocketOptions options, Opened opened, Events events);

 private:
  void begin(const std::string& url);
  void on_connected(Result<Handshaken> handshaken);
  void deliver(WsEvent event);
  void hold_back();
  static void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data);
  static void on_pong(SoupWebsocketConnection*, GByteArray* message, gpointer data);
  static void on_error(SoupWebsocketConnection*, GError* error, gpointer data);
  static void on_closed(SoupWebsocketConnection* connection, gpointer data);
  void release();

  NetLoop& loop_;
  WebSocketOptions options_;
  Opened opened_;
  Events events_;
  gtk::GRef<GCancellable> cancellable_;
  gtk::GRef<SoupWebsocketConnection> connection_;
  GIOStream* stream_ = nullptr;  // the pausable stream under the connection
  std::vector<gulong> handlers_;
  GSource* timer_ = nullptr;
  GSource* resume_timer_ = nullptr;
  bool timed_out_ = false;
  bool closed_ = false;
  bool ping_asked_ = false;
  bool error_told_ = false;
};

}  // namespace kwenlo::net
