#pragma once
// The sockets under the HTTP session's connections, by libsoup's connection id, so that the end
// of a chunked body can be checked against the transport: libsoup 3.2 reads a chunked body that
// the server cut off with an orderly close (no final chunk) as a normal end, and it offers no
// other way to tell the two apart. Network thread only.
#include <libsoup/soup.h>

#include <cstdint>
#include <map>

namespace kwenlo::net {

class ConnectionWatch {
 public:
  ConnectionWatch() = default;
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;
  ~ConnectionWatch();

  // Follows `message` until its connection is made, then remembers that connection's socket.
  void watch(SoupMessage* message);
  // Whether the peer has closed (or reset) the connection that `message` went over.
  bool peer_closed(SoupMessage* message);

 private:
  static void on_network_event(SoupMessage* message, GSocketClientEvent event,
                               GIOStream* connection, gpointer data);
  void prune();

  // Weak references: a socket goes when libsoup drops its connection.
  std::map<std::uint64_t, GWeakRef> sockets_;
};

}  // namespace kwenlo::net
