/*
 * Opens a WebSocket client connection by hand: GIO's socket client makes the TCP or TLS
 * connection, a self-built HTTP upgrade request is written, and the answer head is read and
 * checked. After that, the socket is handed to libsoup wrapped in a pausable stream. A heap-held
 * Handshake carries the state through the chain websocket_handshake, on_connected, on_written,
 * then read_answer and on_answer repeated until the head is complete. Each async step receives the
 * Handshake as a released pointer and re-adopts it at once. Every path ends in finish, which calls
 * `done` once.
 */
#include "platform/net/websocket_handshake.hpp"

#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <memory>

#include "platform/net/pausable_stream.hpp"
#include "platform/net/tls_failure.hpp"

namespace kwenlo::net {
namespace {

constexpr auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);
// The answer fails once more than this many bytes have come without a blank line; since the check
// follows each append, one read of up to 4096 bytes can carry the answer slightly past it first.
constexpr std::size_t kMaxAnswerHead = 64 * 1024;
// The fixed string the WebSocket protocol joins to the client's key before hashing, for the
// Sec-WebSocket-Accept check.
constexpr const char* kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

using gtk::GRef;

// One handshake under way; it lives until `done` has been called.
struct Handshake {
  NetLoop& loop;
  GRef<GCancellable> cancellable;
  std::function<void(Result<Handshaken>)> done;
  GUri* uri = nullptr;
  std::vector<std::string> protocols;
  std::string key;
  std::string request;
  std::string answer;
  // Each read fills at most this many bytes, which are then appended to `answer`.
  std::array<char, 4096> buffer{};
  GRef<GSocketClient> client;
  GRef<GIOStream> connection;
  // Set by the accept-certificate handler; nonzero makes failure() report the certificate faults
  // instead of the bare TLS error.
  GTlsCertificateFlags tls_errors = GTlsCertificateFlags(0);

  Handshake(NetLoop& l, GCancellable* c, std::function<void(Result<Handshaken>)> d)
      : loop(l), cancellable(GRef<GCancellable>::take(c)), done(std::move(d)) {}
  ~Handshake() {
    if (uri != nullptr) g_uri_unref(uri);
  }
};
using Owned = std::unique_ptr<Handshake>;

// The order matters: a cancellation is reported as such whatever else went wrong, and TLS errors
// get the certificate text only when faults were recorded.
std::string failure(const Handshake& h, const GError* error) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return "connection cancelled";
  if (error != nullptr && error->domain == G_TLS_ERROR && h.tls_errors != 0) {
    return tls_failure_text(h.tls_errors);
  }
  return error_text(error, "connection failed");
}

// `done` is moved out and the handshake destroyed first, so the callback runs with all of the
// handshake's references already dropped.
void finish(Owned h, Result<Handshaken> result) {
  auto done = std::move(h->done);
  h.reset();
  done(std::move(result));
}

// Returning FALSE refuses the certificate; only the flags are kept, so the later TLS error can
// name the faults.
gboolean note_certificate_faults(GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags errors,
                                 gpointer data) {
  static_cast<Handshake*>(data)->tls_errors = errors;
  return FALSE;  // refused: the trust store decides
}

// Small messages go out at once (as a browser sends them); the TLS connection checks against the
// same store as the HTTP transfers.
void on_client_event(GSocketClient*, GSocketClientEvent event, GSocketConnectable*,
                     GIOStream* connection, gpointer data) {
  auto* h = static_cast<Handshake*>(data);
  // The CONNECTED event fires for the plain socket connection, before any TLS is layered on it.
  if (event == G_SOCKET_CLIENT_CONNECTED && G_IS_SOCKET_CONNECTION(connection)) {
    g_socket_set_option(g_socket_connection_get_socket(G_SOCKET_CONNECTION(connection)),
                        IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
  }
  if (event != G_SOCKET_CLIENT_TLS_HANDSHAKING || !G_IS_TLS_CONNECTION(connection)) return;
  g_tls_connection_set_database(G_TLS_CONNECTION(connection),
                                h->loop.tls_database());
  // The handler gets the raw Handshake; on_connected disconnects it, because the connection
  // outlives the handshake.
  g_signal_connect(connection, "accept-certificate", G_CALLBACK(note_certificate_faults), h);
}

// A missing header (null) counts as not containing the token.
bool has_token(const char* header, const char* token) {
  return header != nullptr && soup_header_contains(header, token);
}

// Returns the chosen subprotocol (empty when the server names none) or the first failed check, in
// this order: HTTP parse, status 101, upgrade headers, accept key, extensions, subprotocol.
Result<std::string> verify_answer(const Handshake& h, const std::string& head) {
  auto headers = std::unique_ptr<SoupMessageHeaders, decltype(&soup_message_headers_unref)>(
      soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE), &soup_message_headers_unref);
  guint status = 0;
  char* reason = nullptr;
  if (!soup_headers_parse_response(head.data(), static_cast<int>(head.size()), headers.get(),
                                   nullptr, &status, &reason)) {
    return fail("the server's handshake answer is not HTTP");
  }
  gtk::GCharPtr owned_reason(reason);
  if (status != 101) {
    return fail(fmt::format("the server refused the WebSocket handshake: {} {}", status,
                            gtk::text_of(reason)));
  }
  if (!has_token(soup_message_headers_get_list(headers.get(), "Upgrade"), "websocket") ||
      !has_token(soup_message_headers_get_list(headers.get(), "Connection"), "upgrade")) {
    return fail("the server's handshake answer is not a WebSocket upgrade");
  }
  const std::string keyed = h.key + kAcceptGuid;
  // The expected accept value is the base64 of the 20-byte SHA-1 digest of key plus GUID.
  GChecksum* sha1 = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sha1, reinterpret_cast<const guchar*>(keyed.data()), keyed.size());
  guint8 digest[20];
  gsize length = sizeof digest;
  g_checksum_get_digest(sha1, digest, &length);
  g_checksum_free(sha1);
  gtk::GCharPtr expected(g_base64_encode(digest, length));
  const char* accept = soup_message_headers_get_one(headers.get(), "Sec-WebSocket-Accept");
  if (accept == nullptr || std::string(accept) != expected.get()) {
    return fail("the server's handshake answer does not accept this connection's key");
  }
  // The request offered no extensions, so any extension header in the answer is refused.
  if (soup_message_headers_get_one(headers.get(), "Sec-WebSocket-Extensions") != nullptr) {
    return fail("the server chose a WebSocket extension that was not offered");
  }
  const char* chosen = soup_message_headers_get_one(headers.get(), "Sec-WebSocket-Protocol");
  if (chosen == nullptr) return std::string();
  // With no protocols offered, any subprotocol the server names fails here.
  if (std::find(h.protocols.begin(), h.protocols.end(), chosen) == h.protocols.end()) {
    return fail(fmt::format("the server chose a subprotocol that was not offered: {}", chosen));
  }
  return std::string(chosen);
}

void read_answer(Owned h);

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  Owned h(static_cast<Handshake*>(data));
  GError* error = nullptr;
  const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  gtk::GErrorPtr owned(error);
  // A read of 0 bytes is end of stream; a negative one carries the error.
  if (got <= 0) {
    finish(std::move(h), fail(got == 0 ? "the server closed the connection during the handshake"
                                       : failure(*h, error)));
    return;
  }
  h->answer.append(h->buffer.data(), static_cast<std::size_t>(got));
  // The whole accumulated answer is searched again after each read, so a blank line split across
  // two reads is still found.
  const std::size_t end = h->answer.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (h->answer.size() > kMaxAnswerHead) {
      finish(std::move(h), fail("the server's handshake answer is too large"));
      return;
    }
    read_answer(std::move(h));
    return;
  }
  // The head handed on includes its closing blank line.
  auto protocol = verify_answer(*h, h->answer.substr(0, end + 4));
  if (!protocol) {
    finish(std::move(h), fail(protocol.error()));
    return;
  }
  // What came after the head is the first frames; they are read before the socket.
  GIOStream* stream = pausable_stream_new(h->connection.get(), h->answer.substr(end + 4));
  // An empty protocol is given to libsoup as null, meaning none.
  auto connection = GRef<SoupWebsocketConnection>::adopt(soup_websocket_connection_new(
      stream, h->uri, SOUP_WEBSOCKET_CONNECTION_CLIENT, nullptr,
      protocol->empty() ? nullptr : protocol->c_str(), nullptr));
  g_object_unref(stream);  // the connection holds it
  // `stream` stays valid only as long as the returned connection holds it.
  finish(std::move(h), Handshaken{std::move(connection), stream, std::move(*protocol)});
}

void read_answer(Owned h) {
  GInputStream* input = g_io_stream_get_input_stream(h->connection.get());
  // The raw pointer is taken before release(), so the buffer and cancellable can be reached
  // whatever order the arguments are evaluated in.
  Handshake* raw = h.get();
  g_input_stream_read_async(input, raw->buffer.data(), raw->buffer.size(), G_PRIORITY_DEFAULT,
                            raw->cancellable.get(), on_answer, h.release());
}

void on_written(GObject* source, GAsyncResult* result, gpointer data) {
  Owned h(static_cast<Handshake*>(data));
  GError* error = nullptr;
  // write_all either writes the whole request or reports an error.
  g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &error);
  gtk::GErrorPtr owned(error);
  if (error != nullptr) {
    finish(std::move(h), fail(failure(*h, error)));
    return;
  }
  read_answer(std::move(h));
}

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
  Owned h(static_cast<Handshake*>(data));
  GError* error = nullptr;
  GSocketConnection* connection =
      g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(source), result, &error);
  gtk::GErrorPtr owned(error);
  if (connection == nullptr) {
    finish(std::move(h), fail(failure(*h, error)));
    return;
  }
  h->connection = GRef<GIOStream>::adopt(G_IO_STREAM(connection));
  // The client's event handler holds the raw Handshake, which finish frees, so it is detached
  // before anything else can fire it.
  g_signal_handlers_disconnect_by_data(h->client.get(), h.get());
  // A TLS connection's handshake has run; its certificate signal is of no further use.
  if (G_IS_TLS_CONNECTION(connection)) {
    g_signal_handlers_disconnect_by_data(connection, h.get());
  }
  GOutputStream* output = g_io_stream_get_output_stream(h->connection.get());
  Handshake* raw = h.get();
  g_output_stream_write_all_async(output, raw->request.data(), raw->request.size(),
                                  G_PRIORITY_DEFAULT, raw->cancellable.get(), on_written,
                                  h.release());
}

}  // namespace

// On a bad URL or scheme, `done` is called before this function returns; otherwise it is called
// later from the async chain.
void websocket_handshake(NetLoop& loop, const std::string& url, const HeaderList& headers,
                         const std::vector<std::string>& protocols, GCancellable* cancellable,
                         std::function<void(Result<Handshaken>)> done) {
  auto h = std::make_unique<Handshake>(loop, cancellable, std::move(done));
  GError* error = nullptr;
  h->uri = g_uri_parse(url.c_str(), kUriFlags, &error);
  gtk::GErrorPtr owned(error);
  if (h->uri == nullptr) {
    finish(std::move(h), fail(fmt::format("invalid URL {}: {}", url, error_text(error, "bad URL"))));
    return;
  }
  const std::string scheme = g_uri_get_scheme(h->uri);
  if (scheme != "ws" && scheme != "wss") {
    finish(std::move(h), fail(fmt::format("unsupported URL scheme: {}", scheme)));
    return;
  }
  const bool tls = scheme == "wss";
  h->protocols = protocols;

  // The request: libsoup's helper writes the WebSocket headers (and a fresh key).
  auto message = GRef<SoupMessage>::adopt(soup_message_new_from_uri("GET", h->uri));
  // A null-terminated array pointing into `protocols`, built for the libsoup helper, which takes C
  // strings.
  std::vector<char*> offered;
  for (const auto& p : protocols) offered.push_back(const_cast<char*>(p.c_str()));
  offered.push_back(nullptr);
  soup_websocket_client_prepare_handshake(message.get(), nullptr,
                                          protocols.empty() ? nullptr : offered.data(), nullptr);
  SoupMessageHeaders* request_headers = soup_message_get_request_headers(message.get());
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(request_headers, name.c_str(), value.c_str());
  }
  // The key the helper generated is read back, so verify_answer can check the server's accept
  // value against it.
  h->key = gtk::text_of(soup_message_headers_get_one(request_headers, "Sec-WebSocket-Key"));
  const int port = g_uri_get_port(h->uri);
  const int default_port = tls ? 443 : 80;
  const std::string host = g_uri_get_host(h->uri);
  // IPv6 literals are bracketed: host ::1 gives [::1].
  const std::string host_text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  const char* query = g_uri_get_query(h->uri);
  const std::string path = gtk::text_of(g_uri_get_path(h->uri));
  h->request = fmt::format("GET {}{}{} HTTP/1.1\r\nHost: {}{}\r\n", path.empty() ? "/" : path,
                           query != nullptr ? "?" : "", gtk::text_of(query), host_text,
                           port > 0 && port != default_port ? fmt::format(":{}", port) : "");
  // Writes every request header, both the helper's WebSocket headers and the caller's, one line
  // each.
  soup_message_headers_foreach(
      request_headers,
      [](const char* name, const char* value, gpointer data) {
        *static_cast<std::string*>(data) += fmt::format("{}: {}\r\n", name, value);
      },
      &h->request);
  // The blank line ends the head; the request has no body.
  h->request += "\r\n";

  h->client = GRef<GSocketClient>::adopt(g_socket_client_new());
  g_socket_client_set_tls(h->client.get(), tls);
  g_signal_connect(h->client.get(), "event", G_CALLBACK(on_client_event), h.get());
  // GIO names the ports of http and https only.
  const std::string target = fmt::format("{}://{}:{}/", tls ? "https" : "http", host_text,
                                         port > 0 ? port : default_port);
  Handshake* raw = h.get();
  g_socket_client_connect_to_uri_async(raw->client.get(), target.c_str(), default_port,
                                       raw->cancellable.get(), on_connected, h.release());
}

}  // namespace kwenlo::net
