#pragma once
// A connection whose reading can be stopped: a GIOStream over a socket or TLS connection whose
// input says "nothing to read" while it is paused, so that whatever reads from it (libsoup's
// WebSocket connection, which offers no pause of its own) stops taking bytes from the socket,
// and the peer is held back by the transport's flow control. Bytes already read from the
// connection before it was handed over (past a handshake) are read first. Network thread only.
#include <gio/gio.h>

#include <string>

namespace kwenlo::net {

// A new stream over `base` (which it keeps), with `already_read` to be read before `base`.
GIOStream* pausable_stream_new(GIOStream* base, std::string already_read);
void pausable_stream_set_paused(GIOStream* stream, bool paused);

}  // namespace kwenlo::net
