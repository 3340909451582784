/*
 * Manages the page's WebSocket connections. connect checks the arguments and the scope, registers
 * an id for the page before the handshake, and gives the connection two callbacks: one for the
 * handshake's outcome and one that forwards each incoming event to the page's stream. connections_
 * maps each id to its page and connection under lock_, and an entry's connection stays null until
 * the connect call returns. send, forget and page_gone all work through that map, and the
 * destructor aborts every connection still held.
 */
#include "lib/services/websocket/websocket_service.hpp"

#include <fmt/format.h>

#include "lib/services/websocket/outgoing_message.hpp"
#include "platform/shell/command_args.hpp"

namespace kwenlo::services {
namespace {

using shell::NullWording;

std::string unknown_connection(std::uint64_t id) {
  return fmt::format("unknown connection id {}", id);
}

// How an incoming frame reaches the page: binary frames as bytes, everything else as a message.
void forward(PageStream& stream, net::WsEvent event) {
  // Binary frames skip JSON and reach the stream as bytes, a Close carries its code and reason,
  // and any other event kind goes out as an Error with its text.
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, net::WsText>) {
          stream.send(Json{{"type", "Text"}, {"data", std::move(e.text)}});
        } else if constexpr (std::is_same_v<E, net::WsBinary>) {
          stream.send_bytes(std::move(e.data));
        } else if constexpr (std::is_same_v<E, net::WsPong>) {
          stream.send(Json{{"type", "Pong"}, {"data", e.data}});
        } else if constexpr (std::is_same_v<E, net::WsClosed>) {
          stream.send(Json{{"type", "Close"}, {"data", {{"code", e.code}, {"reason", e.reason}}}});
        } else {
          stream.send(Json{{"type", "Error"}, {"data", e.text}});
        }
      },
      event);
}

Result<std::vector<std::string>> protocols_arg(const PageCall& call) {
  std::vector<std::string> protocols;
  auto found = call.args.is_object() ? call.args.find("protocols") : call.args.end();
  // Non-object arguments, a missing key or a null value all give an empty list.
  if (!call.args.is_object() || found == call.args.end() || found->is_null()) return protocols;
  if (!found->is_array()) {
    return fail(shell::invalid_args_text(
        "protocols", call.command,
        shell::invalid_type_detail(*found, "a sequence of strings", NullWording::Null)));
  }
  for (const Json& p : *found) {
    // Each name must be a string accepted by valid_header with an empty second argument; the first
    // bad name fails the whole list.
    if (!p.is_string() || !valid_header(p.get<std::string>(), "")) {
      return fail(shell::invalid_args_text(
          "protocols", call.command,
          shell::invalid_value_detail(p, "a protocol name", NullWording::Null)));
    }
    protocols.push_back(p.get<std::string>());
  }
  return protocols;
}

}  // namespace

std::string websocket_refusal_text(std::string_view url) {
  return fmt::format("websocket url not allowed on the configured scope: {}", url);
}

WebSocketService::~WebSocketService() {
  std::lock_guard guard(lock_);
  for (auto& [id, entry] : connections_) {
    if (entry.connection) entry.connection->abort();
  }
}

void WebSocketService::connect(PageCall call, UrlAllowed allowed,
                               std::shared_ptr<PageStream> stream) {
  auto url = text_arg(call, "url");
  auto headers = headers_arg(call, "headers");
  auto protocols = protocols_arg(call);
  auto max_size = optional_u32_arg(call, "maxMessageSize");
  auto ping = optional_u32_arg(call, "pingInterval");
  auto timeout = optional_u32_arg(call, "connectTimeout");
  // Errors are checked in argument order, url first, and only the first one is answered.
  for (const std::string* error :
       {url ? nullptr : &url.error(), headers ? nullptr : &headers.error(),
        protocols ? nullptr : &protocols.error(), max_size ? nullptr : &max_size.error(),
        ping ? nullptr : &ping.error(), timeout ? nullptr : &timeout.error()}) {
    if (error != nullptr) {
      call.resolver.respond(fail(*error));
      return;
    }
  }
  // An empty predicate refuses every URL, as does one that returns false.
  if (!allowed || !allowed(*url)) {
    call.resolver.respond(fail(websocket_refusal_text(*url)));
    return;
  }
  net::WebSocketOptions options;
  options.headers = std::move(*headers);
  options.protocols = std::move(*protocols);
  // maxMessageSize is set only when given, and an absent pingInterval becomes 0.
  if (*max_size) options.max_message_size = **max_size;
  options.ping_interval_seconds = ping->value_or(0);
  options.connect_timeout_ms = *timeout;
  // Reading stops while the page has much untaken, so a flooding server cannot grow the host.
  options.receiver_behind = [stream] { return stream->pending_bytes() > kMaxPendingBytes; };

  std::uint64_t id = 0;
  {
    // The entry stands before the handshake starts, so that a quick failure finds it.
    std::lock_guard guard(lock_);
    id = next_id_++;
    // The connection is still null here, so send answers unknown until the code below stores it.
    connections_.emplace(id, Entry{call.page, nullptr});
  }
  auto resolver = std::make_shared<shell::Resolver>(std::move(call.resolver));
  auto weak = weak_from_this();
  auto connection = net::WebSocketConnection::connect(
      loop_, *url, std::move(options),
      [weak, id, resolver, stream](Result<std::string> opened) {
        // On success the call gets the id and the chosen subprotocol; on failure the entry is
        // removed and the stream closed before the call is failed.
        if (opened) {
          resolver->respond(Json{{"id", id}, {"protocol", std::move(*opened)}});
          return;
        }
        if (auto self = weak.lock()) self->forget(id);
        stream->close();
        resolver->respond(fail(opened.error()));
      },
      [weak, id, stream](net::WsEvent event) {
        const bool closed = std::holds_alternative<net::WsClosed>(event);
        // A closed connection is gone for `send` before the page hears of the close.
        if (closed) {
          if (auto self = weak.lock()) self->forget(id);
        }
        forward(*stream, std::move(event));
        if (closed) stream->close();
      });
  {
    // If the entry was erased while connecting, by a failed handshake or by page_gone, the new
    // connection is aborted instead of stored.
    std::lock_guard guard(lock_);
    auto entry = connections_.find(id);
    if (entry != connections_.end()) {
      entry->second.connection = std::move(connection);
      return;
    }
  }
  // The page went away (or the handshake failed) in the meantime.
  connection->abort();
}

void WebSocketService::send(PageCall call) {
  auto id = id_arg(call, "id");
  if (!id) {
    call.resolver.respond(fail(id.error()));
    return;
  }
  std::shared_ptr<net::WebSocketConnection> connection;
  {
    std::lock_guard guard(lock_);
    auto found = connections_.find(*id);
    // Entries of another page, or entries still without a connection, are answered as unknown.
    if (found != connections_.end() && found->second.page == call.page &&
        found->second.connection) {
      connection = found->second.connection;
    }
  }
  if (!connection) {
    call.resolver.respond(fail(unknown_connection(*id)));
    return;
  }
  // The id is checked before the message is read, so an unknown id is reported even for a
  // malformed message.
  auto message = read_outgoing(call);
  if (!message) {
    call.resolver.respond(fail(message.error()));
    return;
  }
  // The connection is used after lock_ is released, through a copied shared pointer that keeps it
  // alive even if the entry is erased meanwhile.
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, net::WsText>) {
          connection->send_text(std::move(m.text));
        } else if constexpr (std::is_same_v<M, net::WsBinary>) {
          connection->send_binary(std::move(m.data));
        } else if constexpr (std::is_same_v<M, WsPing>) {
          connection->ping();
        } else {
          connection->close(m.code, std::move(m.reason));
        }
      },
      *message);
  // Answers null as soon as the call on the connection returns.
  call.resolver.respond(Json(nullptr));
}

void WebSocketService::forget(std::uint64_t id) {
  std::lock_guard guard(lock_);
  connections_.erase(id);
}

void WebSocketService::page_gone(const std::string& page) {
  std::vector<std::shared_ptr<net::WebSocketConnection>> dropped;
  {
    std::lock_guard guard(lock_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->second.page == page) {
        // Entries still in their handshake hold a null connection, which is skipped below; connect
        // then aborts that connection when it finds its entry gone.
        dropped.push_back(std::move(it->second.connection));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : dropped) {
    if (connection) connection->abort();
  }
}

std::size_t WebSocketService::open_connections() const {
  std::lock_guard guard(lock_);
  // Entries still in their handshake are counted as well.
  return connections_.size();
}

}  // namespace kwenlo::services
