#include "platform/net/websocket_client.hpp"

#include <fmt/format.h>

namespace kwenlo::net {
namespace {

// libsoup's flags for HTTP addresses, typed for GLib's parser.
constexpr auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

using gtk::GErrorPtr;
using gtk::GRef;
using Keep = std::shared_ptr<WebSocketConnection>;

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
  static_cast<WebSocketConnection*>(data)->deliver(WsError{error_text(error, "connection error")});
}

void WebSocketConnection::on_closed(SoupWebsocketConnection* connection, gpointer data) {
  auto* self = static_cast<WebSocketConnection*>(data);
  auto keep = self->shared_from_this();
  WsClosed closed{soup_websocket_connection_get_close_code(connection),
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
  loop_.track(cancellable_.get());
}

WebSocketConnection::~WebSocketConnection() {
  loop_.untrack(cancellable_.get());
  // The signal handlers point at this object; none may outlive it.
  if (connection_) {
    for (gulong id : handlers_) g_signal_handler_disconnect(connection_.get(), id);
  }
  if (timer_ != nullptr) {
    g_source_destroy(timer_);
    g_source_unref(timer_);
  }
}

std::shared_ptr<WebSocketConnection> WebSocketConnection::connect(NetLoop& loop, std::string url,
                                                                  WebSocketOptions options,
                                                                  Opened opened, Events events) {
  auto connection = std::make_shared<WebSocketConnection>(loop, std::move(options),
                                                          std::move(opened), std::move(events));
  loop.post([connection, url = std::move(url)] { connection->begin(url); });
  return connection;
}

void WebSocketConnection::begin(const std::string& url) {
  GError* raw = nullptr;
  GUri* uri = g_uri_parse(url.c_str(), kUriFlags, &raw);
  GErrorPtr error(raw);
  if (uri == nullptr) {
    closed_ = true;
    if (auto opened = std::exchange(opened_, nullptr)) {
      opened(fail(fmt::format("invalid URL {}: {}", url, error_text(raw, "bad URL"))));
    }
    return;
  }
  const std::string scheme = g_uri_get_scheme(uri);
  if (scheme != "ws" && scheme != "wss") {
    g_uri_unref(uri);
    closed_ = true;
    if (auto opened = std::exchange(opened_, nullptr)) {
      opened(fail(fmt::format("unsupported URL scheme: {}", scheme)));
    }
    return;
  }
  SoupMessage* message = soup_message_new_from_uri("GET", uri);
  g_uri_unref(uri);
  auto owned = GRef<SoupMessage>::adopt(message);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  for (const auto& [name, value] : options_.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  std::vector<const char*> protocols;
  for (const auto& p : options_.protocols) protocols.push_back(p.c_str());
  protocols.push_back(nullptr);
  if (options_.connect_timeout_ms) {
    timer_ = g_timeout_source_new(*options_.connect_timeout_ms);
    auto weak = std::make_unique<std::weak_ptr<WebSocketConnection>>(weak_from_this());
    g_source_set_callback(
        timer_,
        [](gpointer data) -> gboolean {
          if (auto self = static_cast<std::weak_ptr<WebSocketConnection>*>(data)->lock()) {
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
  }
  soup_session_websocket_connect_async(
      loop_.session(), message, nullptr,
      options_.protocols.empty() ? nullptr : const_cast<char**>(protocols.data()),
      G_PRIORITY_DEFAULT, cancellable_.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Keep> self(static_cast<Keep*>(data));
        (*self)->on_connected(source, result);
      },
      std::make_unique<Keep>(shared_from_this()).release());
}

void WebSocketConnection::on_connected(GObject* source, GAsyncResult* result) {
  if (timer_ != nullptr) {
    g_source_destroy(timer_);
    g_source_unref(timer_);
    timer_ = nullptr;
  }
  GError* raw = nullptr;
  SoupWebsocketConnection* connection =
      soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &raw);
  GErrorPtr error(raw);
  auto opened = std::exchange(opened_, nullptr);
  if (connection == nullptr) {
    closed_ = true;
    std::string text = timed_out_ ? "connection timed out"
                       : g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_CANCELLED)
                           ? "connection cancelled"
                           : error_text(raw, "connection failed");
    if (opened) opened(fail(std::move(text)));
    return;
  }
  connection_ = GRef<SoupWebsocketConnection>::adopt(connection);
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
  if (opened) opened({});
}

void WebSocketConnection::deliver(WsEvent event) {
  if (events_) events_(std::move(event));
}

void WebSocketConnection::release() {
  if (connection_) {
    for (gulong id : handlers_) g_signal_handler_disconnect(connection_.get(), id);
    handlers_.clear();
    connection_.reset();
  }
  events_ = nullptr;
}

void WebSocketConnection::send_text(std::string text) {
  loop_.post([self = shared_from_this(), text = std::move(text)] {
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
      soup_websocket_connection_close(self->connection_.get(), code,
                                      reason.empty() ? nullptr : reason.c_str());
    }
  });
}

void WebSocketConnection::abort() {
  g_cancellable_cancel(cancellable_.get());
  loop_.post([self = shared_from_this()] {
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
