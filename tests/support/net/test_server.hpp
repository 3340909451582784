#pragma once
// Real servers on 127.0.0.1 for the network tests: an HTTP(S) and WebSocket server (libsoup's
// server on a thread of its own, TLS with a certificate made by the test), and a raw TCP
// server whose connections a test script drives byte by byte (stalls, resets, huge headers).
#include <libsoup/soup.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kwenlo::testing {

class TestServer {
 public:
  // Called on the server's thread for each request of its path.
  using Handler = std::function<void(SoupServerMessage* message)>;

  // Plain HTTP, or TLS with the certificate files.
  TestServer();
  TestServer(const std::filesystem::path& cert_pem, const std::filesystem::path& key_pem);
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  ~TestServer();

  // "http://127.0.0.1:port" + path (https for TLS); ws/wss for websocket_url.
  std::string url(const std::string& path) const;
  std::string websocket_url(const std::string& path) const;
  std::uint16_t port() const { return port_; }

  void handle(const std::string& path, Handler handler);
  // A WebSocket endpoint that echoes every message back; with `close_after` it closes the
  // connection itself (code 4000, reason "bye") after that many messages.
  void websocket_echo(const std::string& path, int close_after = -1);

  // Runs `task` on the server's thread and waits for it.
  void run(std::function<void()> task);

 private:
  void start(GTlsCertificate* certificate);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  SoupServer* server_ = nullptr;
  bool tls_ = false;
  std::uint16_t port_ = 0;
  std::vector<std::unique_ptr<Handler>> handlers_;
  std::thread thread_;
};

// Accepts connections on 127.0.0.1 and hands each socket to `script` on a thread of its own.
class RawServer {
 public:
  using Script = std::function<void(int fd)>;
  explicit RawServer(Script script);
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;
  ~RawServer();
  std::string url(const std::string& path) const;
  std::uint16_t port() const { return port_; }

 private:
  Script script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex lock_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// Reads the request head (up to the blank line) from a raw connection.
std::string read_request_head(int fd);
// Writes all of `text`; false when the peer went away.
bool write_all(int fd, std::string_view text);
// Ends a connection with a reset instead of an orderly close.
void reset_connection(int fd);

}  // namespace kwenlo::testing
