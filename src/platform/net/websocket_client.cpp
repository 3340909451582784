/*
 * Drives one client WebSocket connection on the network thread. connect creates the object and
 * posts begin, which starts a connect timer and the handshake. on_connected either reports the
 * failure through opened, or keeps the connection, sets its limits and keepalive, and hooks
 * libsoup's signals to the static handlers. Those handlers turn each signal into a WsEvent for
 * deliver, which pauses the stream when the receiver is behind. Sends, pings, close and abort are
 * posted to the loop; release unhooks the signals and drops the connection.
 */
#include "platform/net/websocket_client.hpp"

#include <fmt/format.h>

#include "platform/net/pausable_stream.hpp"

namespace kwenlo::net {
namespace {

// libsoup's flags for HTTP addresses, typed for GLib's parser.
constexpr auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

using gtk::GErrorPtr;
using gtk::GRef;
using Keep = std::shared_ptr<WebSocketConnection>;

// Copies the payload out, so the result outlives message.
Bytes bytes_of(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  return Bytes(data, data + size);
}

}  // namespace

void WebSocketConnection::on_message(SoupWebsocketConnection*, gint type, GBytes* message,
                                     gpointer data) {
  auto* self = static_cast<WebSocketConnection*>(data);
  if (type == SOUP_WEBSOCKET_DATA_TEXT) {
    gsize size = 0;
    // Built from pointer and size, since the payload need not end in a NUL. An empty message with
    // null data becomes an empty string.
    const char* text = static_cast<const char*>(g_bytes_get_data(message, &size));
    self->deliver(WsText{std::string(text != nullptr ? text : "", size)});
  } else {
    self->deliver(WsBinary{bytes_of(message)});
  }
}

// libsoup 3.2 declares the pong signal's argument as GBytes but emits a GByteArray (its length
// is 32 bits wide), so it is read as what it is.
void WebSocketConnection::on_pong(SoupWebsocketConnection* connection, GByteArray* message,
                                  gpointer data) {
  auto* self = static_cast<WebSocketConnection*>(data);
  // ping sets the keepalive interval to one second so a ping goes out soon. The first pong after
  // that restores the configured interval.
  if (self->ping_asked_) {
    self->ping_asked_ = false;
    soup_websocket_connection_set_keepalive_interval(connection,
                                                     self->options_.ping_interval_seconds);
  }
  Bytes payload;
  if (message != nullptr && message->data != nullptr) {
    payload.assign(message->data, message->data + message->len);
  }
  self->deliver(WsPong{std::move(payload)});
}

void WebSocketConnection::on_error(SoupWebsocketConnection*, GError* error, gpointer data) {
  // libsoup may report one protocol fault several times on its way to closing: once is enough.
  auto* self = static_cast<WebSocketConnection*>(data);
  if (std::exchange(self->error_told_, true)) return;
  self->deliver(WsError{error_text(error, "connection error")});
}

void WebSocketConnection::on_closed(SoupWebsocketConnection* connection, gpointer data) {
  auto* self = static_cast<WebSocketConnection*>(data);
  // Held so the object outlives deliver and release even if the events callback drops every other
  // reference to it.
  auto keep = self->shared_from_this();
  // No close frame came (the connection dropped, or it was failed here): abnormal closure,
  // as a browser reports it.
  const std::uint16_t code = soup_websocket_connection_get_close_code(connection);
  WsClosed closed{code != 0 ? code : std::uint16_t{1006},
                  gtk::text_of(soup_websocket_connection_get_close_data(connection))};
  self->closed_ = true;
  self->deliver(std::move(closed));
  self->release();
}

WebSocketConnection::WebSocketConnection(NetLoop& loop, WebSocketOptions options, Opened opened,
                                         Events events)
    : loop_(loop),
      options_(std::move(options)),
      opened_(std::move(opened)),
      events_(std::move(events)),
      cancellable_(GRef<GCancellable>::adopt(g_cancellable_new())) {
  // Registering the cancellable lets NetLoop's destructor cancel a handshake that is still
  // running.
  loop_.track(cancellable_.get());
}

WebSocketConnection::~WebSocketConnection() {
  loop_.untrack(cancellable_.get());
  // The signal handlers point at this object; none may outlive it.
  if (connection_) {
    for (gulong id : handlers_) g_signal_handler_disconnect(connection_.get(), id);
  }
  // Destroyed timers never dispatch again. GLib frees their weak_ptr holders through the destroy
  // notifies.
  for (GSource* timer : {timer_, resume_timer_}) {
    if (timer != nullptr) {
      g_source_destroy(timer);
      g_source_unref(timer);
    }
  }
}

std::shared_ptr<WebSocketConnection> WebSocketConnection::connect(NetLoop& loop, std::string url,
                                                                  WebSocketOptions options,
                                                                  Opened opened, Events events) {
  auto connection = std::make_shared<WebSocketConnection>(loop, std::move(options),
                                                          std::move(opened), std::move(events));
  // The task holds a shared reference, so the object lives at least until begin has run.
  loop.post([connection, url = std::move(url)] { connection->begin(url); });
  return connection;
}

void WebSocketConnection::begin(const std::string& url) {
  // Without connect_timeout_ms, the limit is the loop's io timeout: the default of 30 seconds
  // gives 30000 ms.
  timer_ = g_timeout_source_new(
      options_.connect_timeout_ms.value_or(loop_.options().io_timeout_seconds * 1000));
  // The timer holds only a weak reference, so a pending timeout does not keep the object alive.
  auto weak = std::make_unique<std::weak_ptr<WebSocketConnection>>(weak_from_this());
  g_source_set_callback(
      timer_,
      [](gpointer data) -> gboolean {
        if (auto self = static_cast<std::weak_ptr<WebSocketConnection>*>(data)->lock()) {
          // Once the handshake has delivered a connection, there is nothing left to cancel.
          // timed_out_ lets on_connected report a timeout instead of the cancellation's own error.
          if (!self->connection_) {
            self->timed_out_ = true;
            g_cancellable_cancel(self->cancellable_.get());
          }
        }
        return G_SOURCE_REMOVE;
      },
      weak.release(),
      [](gpointer data) { delete static_cast<std::weak_ptr<WebSocketConnection>*>(data); });
  g_source_attach(timer_, loop_.context());
  websocket_handshake(loop_, url, options_.headers, options_.protocols, cancellable_.get(),
                      [self = shared_from_this()](Result<Handshaken> handshaken) {
                        self->on_connected(std::move(handshaken));
                      });
}

void WebSocketConnection::on_connected(Result<Handshaken> handshaken) {
  if (timer_ != nullptr) {
    g_source_destroy(timer_);
    g_source_unref(timer_);
    timer_ = nullptr;
  }
  // Taken out of opened_ so that it is called at most once.
  auto opened = std::exchange(opened_, nullptr);
  if (!handshaken) {
    closed_ = true;
    if (opened) opened(fail(timed_out_ ? std::string("connection timed out") : handshaken.error()));
    return;
  }
  connection_ = std::move(handshaken->connection);
  stream_ = handshaken->stream;
  SoupWebsocketConnection* connection = connection_.get();
  if (closed_) {  // aborted while the handshake ran
    soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    release();
    if (opened) opened(fail("connection cancelled"));
    return;
  }
  soup_websocket_connection_set_max_incoming_payload_size(connection, options_.max_message_size);
  soup_websocket_connection_set_keepalive_interval(connection, options_.ping_interval_seconds);
  // The handlers hold a plain pointer; they are disconnected before the object can go.
  handlers_.push_back(g_signal_connect(connection, "message", G_CALLBACK(on_message), this));
  handlers_.push_back(g_signal_connect(connection, "pong", G_CALLBACK(on_pong), this));
  handlers_.push_back(g_signal_connect(connection, "error", G_CALLBACK(on_error), this));
  handlers_.push_back(g_signal_connect(connection, "closed", G_CALLBACK(on_closed), this));
  if (opened) opened(std::move(handshaken->protocol));
}

void WebSocketConnection::deliver(WsEvent event) {
  // Only text and binary messages trigger the check. resume_timer_ being set means reading is
  // already paused, and an unset receiver_behind means no pausing at all.
  const bool message = std::holds_alternative<WsText>(event) || std::holds_alternative<WsBinary>(event);
  if (events_) events_(std::move(event));
  if (message && resume_timer_ == nullptr && options_.receiver_behind &&
      options_.receiver_behind()) {
    hold_back();
  }
}

// Stops reading until the receiver has caught up, looking again every few milliseconds.
void WebSocketConnection::hold_back() {
  // There is nothing to pause before the handshake has given a stream, or after release has
  // cleared it.
  if (stream_ == nullptr) return;
  pausable_stream_set_paused(stream_, true);
  // This 5 ms timer polls receiver_behind and keeps the stream paused while the connection exists
  // and the receiver is still behind.
  resume_timer_ = g_timeout_source_new(5);
  auto weak = std::make_unique<std::weak_ptr<WebSocketConnection>>(weak_from_this());
  g_source_set_callback(
      resume_timer_,
      [](gpointer data) -> gboolean {
        auto self = static_cast<std::weak_ptr<WebSocketConnection>*>(data)->lock();
        if (!self) return G_SOURCE_REMOVE;
        if (self->connection_ && self->options_.receiver_behind()) return G_SOURCE_CONTINUE;
        if (self->stream_ != nullptr) pausable_stream_set_paused(self->stream_, false);
        // Returning G_SOURCE_REMOVE destroys the source. The unref drops the reference kept in
        // resume_timer_, and clearing resume_timer_ lets deliver pause again.
        g_source_unref(std::exchange(self->resume_timer_, nullptr));
        return G_SOURCE_REMOVE;
      },
      weak.release(),
      [](gpointer data) { delete static_cast<std::weak_ptr<WebSocketConnection>*>(data); });
  g_source_attach(resume_timer_, loop_.context());
}

// Disconnecting the handlers first means none can run with a pointer to this object after the
// connection is dropped. Clearing events_ stops any further delivery.
void WebSocketConnection::release() {
  if (connection_) {
    for (gulong id : handlers_) g_signal_handler_disconnect(connection_.get(), id);
    handlers_.clear();
    connection_.reset();
    stream_ = nullptr;
  }
  events_ = nullptr;
}

void WebSocketConnection::send_text(std::string text) {
  loop_.post([self = shared_from_this(), text = std::move(text)] {
    // A message sent before the handshake completes, or after closing, is dropped without notice.
    if (self->connection_ &&
        soup_websocket_connection_get_state(self->connection_.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
      // As a message with its length: a NUL inside the text is part of it, not its end.
      GBytes* bytes = g_bytes_new(text.data(), text.size());
      soup_websocket_connection_send_message(self->connection_.get(), SOUP_WEBSOCKET_DATA_TEXT,
                                             bytes);
      g_bytes_unref(bytes);
    }
  });
}

void WebSocketConnection::send_binary(Bytes data) {
  loop_.post([self = shared_from_this(), data = std::move(data)] {
    if (self->connection_ &&
        soup_websocket_connection_get_state(self->connection_.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_send_binary(self->connection_.get(), data.data(), data.size());
    }
  });
}

void WebSocketConnection::ping() {
  loop_.post([self = shared_from_this()] {
    if (self->connection_ &&
        soup_websocket_connection_get_state(self->connection_.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
      self->ping_asked_ = true;
      soup_websocket_connection_set_keepalive_interval(self->connection_.get(), 1);
    }
  });
}

void WebSocketConnection::close(std::uint16_t code, std::string reason) {
  loop_.post([self = shared_from_this(), code, reason = std::move(reason)] {
    if (self->connection_ &&
        soup_websocket_connection_get_state(self->connection_.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
      // An empty reason is sent as no reason at all.
      soup_websocket_connection_close(self->connection_.get(), code,
                                      reason.empty() ? nullptr : reason.c_str());
    }
  });
}

void WebSocketConnection::abort() {
  // Cancelled at once on the calling thread, so a running handshake stops without waiting for the
  // tasks queued ahead of this one.
  g_cancellable_cancel(cancellable_.get());
  loop_.post([self = shared_from_this()] {
    // closed_ makes a handshake that still completes close itself in on_connected. events_ is
    // cleared before closing, so no event reaches the receiver after abort.
    self->closed_ = true;
    self->events_ = nullptr;
    if (self->connection_) {
      if (soup_websocket_connection_get_state(self->connection_.get()) ==
          SOUP_WEBSOCKET_STATE_OPEN) {
        soup_websocket_connection_close(self->connection_.get(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY,
                                        nullptr);
      }
      self->release();
    }
  });
}

}  // namespace kwenlo::net
