#pragma once
// The network runtime: one thread that runs a GLib main context with the HTTP transfers
// (libcurl's multi interface) and the WebSocket connections on it. Every network operation of
// the host services is posted here; nothing of it runs on the UI thread.
// TLS is verified against the system's trust store (curl's and GLib's defaults); release builds
// have no way to change that. Tests trust their own certificate through a friend that only the
// test support library defines.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/net/curl_multi.hpp"

namespace kwenlo::test_only {
struct TlsTrustForTests;
}

namespace kwenlo::net {

// Connections kept open at once, per host and in all: the limits a browser keeps (six per host,
// so that a seventh request waits only behind six slow ones, and a total large enough for a page
// that talks to many hosts at once).
inline constexpr unsigned kMaxConnectionsPerHost = 6;
inline constexpr unsigned kMaxConnections = 256;

struct NetOptions {
  // Seconds a request may wait on a silent server (connecting, for the head, or for the next
  // bytes of a body being read) before it ends as timed out.
  unsigned io_timeout_seconds = 30;
  // Seconds an idle kept-alive connection stays open.
  unsigned idle_timeout_seconds = 60;
};

class NetLoop {
 public:
  explicit NetLoop(NetOptions options = {});
  NetLoop(const NetLoop&) = delete;
  NetLoop& operator=(const NetLoop&) = delete;
  // Cancels what is still running, lets the callbacks finish, then joins the thread.
  ~NetLoop();

  // Runs `task` on the network thread, in order of posting; from any thread.
  void post(std::function<void()> task);

  // Only on the network thread.
  CurlMulti& transfers() { return *transfers_; }
  GMainContext* context() const { return context_; }
  bool on_loop_thread() const { return std::this_thread::get_id() == thread_id_; }
  const NetOptions& options() const { return options_; }
  // The store TLS connections of the WebSocket client check against.
  GTlsDatabase* tls_database() const { return tls_database_.get(); }
  // The certificates HTTP transfers trust instead of the system's (tests only), or none.
  const std::optional<std::string>& trusted_file() const { return trusted_file_; }

  // Cancellables of operations in flight, cancelled together when the loop ends.
  void track(GCancellable* cancellable);
  void untrack(GCancellable* cancellable);

 private:
  friend struct test_only::TlsTrustForTests;

  NetOptions options_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::unique_ptr<CurlMulti> transfers_;
  gtk::GRef<GTlsDatabase> tls_database_;
  std::optional<std::string> trusted_file_;
  std::thread::id thread_id_;
  std::mutex lock_;
  std::vector<GCancellable*> in_flight_;
  std::thread thread_;
};

// The GError's message, or a fallback.
std::string error_text(const GError* error, const char* fallback);

}  // namespace kwenlo::net
