/*
 * Runs libsoup's server on a GMainContext owned by a thread of its own, and a raw TCP acceptor
 * with one thread per connection. TestServer::start creates the context and loop, and the thread
 * binds the server and reports its port or an error through a promise. Later calls such as handle
 * and websocket_echo reach the server only through run, which invokes a task on that context and
 * waits. RawServer's destructor joins every connection thread, so each script must return.
 */
#include "support/net/test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <stdexcept>

namespace kwenlo::testing {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

struct EchoState {
  int close_after;
  int seen = 0;
};

void on_echo_message(SoupWebsocketConnection* connection, gint type, GBytes* message,
                     gpointer data) {
  auto* state = static_cast<EchoState*>(data);
  // Back as it came, of the same type and length (a text may hold a NUL).
  soup_websocket_connection_send_message(connection, static_cast<SoupWebsocketDataType>(type),
                                         message);
  // The message that reaches the count is still echoed before the close: with close_after 2, the
  // second message is sent back and then the connection closes. A negative count never closes.
  if (state->close_after >= 0 && ++state->seen >= state->close_after) {
    soup_websocket_connection_close(connection, 4000, "bye");
  }
}

}  // namespace

TestServer::TestServer() {
  start(nullptr);
}

TestServer::TestServer(const std::filesystem::path& cert_pem,
                       const std::filesystem::path& key_pem) {
  GError* error = nullptr;
  GTlsCertificate* certificate =
      g_tls_certificate_new_from_files(cert_pem.c_str(), key_pem.c_str(), &error);
  if (certificate == nullptr) {
    std::string text = error != nullptr ? error->message : "certificate";
    g_clear_error(&error);
    throw std::runtime_error("test server: " + text);
  }
  tls_ = true;
  start(certificate);
  g_object_unref(certificate);
}

void TestServer::start(GTlsCertificate* certificate) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  std::promise<std::string> ready;
  // ready lives on this frame, so start must wait on its future before returning. The thread
  // captures the certificate pointer by value and uses it only before set_value.
  thread_ = std::thread([&, certificate] {
    // Pushing the context as thread default makes the server's listening sources attach to this
    // loop instead of the global one.
    g_main_context_push_thread_default(context_);
    server_ = certificate != nullptr ? soup_server_new("tls-certificate", certificate, nullptr)
                                     : soup_server_new(nullptr, nullptr);
    GError* error = nullptr;
    const auto options = static_cast<SoupServerListenOptions>(
        SOUP_SERVER_LISTEN_IPV4_ONLY | (certificate != nullptr ? SOUP_SERVER_LISTEN_HTTPS : 0));
    if (!soup_server_listen_local(server_, 0, options, &error)) {
      ready.set_value(error != nullptr ? error->message : "listen");
      g_clear_error(&error);
      g_main_context_pop_thread_default(context_);
      return;
    }
    GSList* uris = soup_server_get_uris(server_);
    port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    ready.set_value("");
    g_main_loop_run(loop_);
    soup_server_disconnect(server_);
    g_object_unref(server_);
    while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
    g_main_context_pop_thread_default(context_);
  });
  const std::string problem = ready.get_future().get();
  if (!problem.empty()) {
    thread_.join();
    throw std::runtime_error("test server: " + problem);
  }
}

TestServer::~TestServer() {
  if (thread_.joinable()) {
    // The loop is quit from its own thread through run, and the thread is joined before the loop
    // and context are released.
    run([this] { g_main_loop_quit(loop_); });
    thread_.join();
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void TestServer::run(std::function<void()> task) {
  std::promise<void> done;
  std::function<void()> wrapped = [&] {
    task();
    done.set_value();
  };
  g_main_context_invoke(context_, run_task, &wrapped);
  // wrapped and done live on this frame and are used by the server's thread, so this wait is what
  // keeps them valid.
  done.get_future().wait();
}

std::string TestServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string TestServer::websocket_url(const std::string& path) const {
  return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void TestServer::handle(const std::string& path, Handler handler) {
  // Each Handler sits behind its own unique_ptr, so the address passed to libsoup stays fixed as
  // the vector grows.
  handlers_.push_back(std::make_unique<Handler>(std::move(handler)));
  Handler* stored = handlers_.back().get();
  run([&] {
    soup_server_add_handler(
        server_, path.c_str(),
        [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
          (*static_cast<Handler*>(data))(message);
        },
        stored, nullptr);
  });
}

void TestServer::websocket_echo(const std::string& path, int close_after) {
  run([&] {
    soup_server_add_websocket_handler(
        server_, path.c_str(), nullptr, nullptr,
        [](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection,
           gpointer data) {
          // The connection keeps its own state and a reference to itself until it closes.
          g_object_ref(connection);
          // Each connection gets its own EchoState, whose count is close_after carried in the
          // handler's data pointer; the destroy notify deletes it when the signal handler goes
          // away.
          auto* state = std::make_unique<EchoState>(EchoState{GPOINTER_TO_INT(data)}).release();
          g_signal_connect_data(
              connection, "message", G_CALLBACK(on_echo_message), state,
              [](gpointer s, GClosure*) { delete static_cast<EchoState*>(s); }, GConnectFlags(0));
          // The "closed" signal passes the connection first, so g_object_unref drops the reference
          // taken above.
          g_signal_connect(connection, "closed", G_CALLBACK(g_object_unref), nullptr);
        },
        GINT_TO_POINTER(close_after), nullptr);
  });
}

RawServer::RawServer(Script script) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("raw server: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard guard(lock_);
      connections_.emplace_back([this, fd] {
        // The socket is closed after the script returns, so a script must not close it itself.
        script_(fd);
        ::close(fd);
      });
    }
  });
}

RawServer::~RawServer() {
  stopping_ = true;
  // The acceptor is joined first, so no connection thread is added while they are being joined.
  acceptor_.join();
  std::lock_guard guard(lock_);
  for (auto& c : connections_) c.join();
  ::close(listener_);
}

std::string RawServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string read_request_head(int fd) {
  std::string head;
  char c = 0;
  while (head.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1) head.push_back(c);
  return head;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; partial sends
    // continue from where they stopped.
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void reset_connection(int fd) {
  // Linger on with a zero timeout makes the later close, done by RawServer after the script, send
  // a reset.
  linger option{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

}  // namespace kwenlo::testing
