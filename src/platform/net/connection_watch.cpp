/*
 * Maps libsoup connection ids to weak references on their sockets, recorded when each connection
 * is made. peer_closed later looks up a message's socket and checks whether it is gone, closed, or
 * hung up by the peer.
 */
#include "platform/net/connection_watch.hpp"

#include <poll.h>

namespace kwenlo::net {

ConnectionWatch::~ConnectionWatch() {
  for (auto& [id, ref] : sockets_) g_weak_ref_clear(&ref);
}

void ConnectionWatch::watch(SoupMessage* message) {
  // A plain connection comes as a GSocketConnection; a TLS one also passes through here first.
  g_signal_connect(message, "network-event", G_CALLBACK(on_network_event), this);
}

void ConnectionWatch::on_network_event(SoupMessage* message, GSocketClientEvent event,
                                       GIOStream* connection, gpointer data) {
  // Only the connected event on a socket connection is kept; for TLS this is the plain connection
  // beneath it.
  if (event != G_SOCKET_CLIENT_CONNECTED || !G_IS_SOCKET_CONNECTION(connection)) return;
  auto* self = static_cast<ConnectionWatch*>(data);
  // Entries whose sockets are gone are pruned at each new connection, so the map does not grow
  // with dead connections.
  self->prune();
  const std::uint64_t id = soup_message_get_connection_id(message);
  auto [slot, added] = self->sockets_.try_emplace(id);
  // A reused id gets its old weak reference cleared before being set again.
  if (!added) g_weak_ref_clear(&slot->second);
  g_weak_ref_init(&slot->second,
                  g_socket_connection_get_socket(G_SOCKET_CONNECTION(connection)));
}

void ConnectionWatch::prune() {
  for (auto it = sockets_.begin(); it != sockets_.end();) {
    GObject* alive = static_cast<GObject*>(g_weak_ref_get(&it->second));
    if (alive != nullptr) {
      g_object_unref(alive);
      ++it;
    } else {
      g_weak_ref_clear(&it->second);
      it = sockets_.erase(it);
    }
  }
}

bool ConnectionWatch::peer_closed(SoupMessage* message) {
  auto found = sockets_.find(soup_message_get_connection_id(message));
  // A connection never recorded counts as not closed.
  if (found == sockets_.end()) return false;
  auto* socket = static_cast<GSocket*>(g_weak_ref_get(&found->second));
  // Gone or closed: libsoup itself dropped the connection on the peer's close.
  if (socket == nullptr) return true;
  bool closed = g_socket_is_closed(socket) != FALSE;
  if (!closed) {
    // With a zero timeout the poll never blocks. POLLRDHUP reports that the peer shut down its
    // sending side even while unread data remains.
    pollfd probe{g_socket_get_fd(socket), POLLRDHUP, 0};
    closed = ::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }
  g_object_unref(socket);
  return closed;
}

}  // namespace kwenlo::net
