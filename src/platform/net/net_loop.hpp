#pragma once
// The network runtime: one thread that runs a GLib main context with the HTTP session on it.
// libsoup binds a session to the thread whose context it was made on, so every network
// operation of the host services is posted here; nothing of it runs on the UI thread.
// TLS is verified against the system's trust store (the default GTlsDatabase); release
// builds have no way to change that. Tests trust their own certificate through a friend that
// only the test support library defines.
#include <libsoup/soup.h>

#include <functional>
#include <mutex>
#include <thread>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/net/connection_watch.hpp"

namespace kwenlo::test_only {
struct TlsTrustForTests;
}

namespace kwenlo::net {

// Connections the HTTP session keeps open at once, per host and in all.
inline constexpr unsigned kMaxConnectionsPerHost = 6;
inline constexpr unsigned kMaxConnections = 256;

struct NetOptions {
  // Seconds a socket may stay silent while a request or a body read waits on it; a body that
  // receives nothing for this long ends as timed out.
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
  SoupSession* session() const { return session_.get(); }
  GMainContext* context() const { return context_; }
  bool on_loop_thread() const { return std::this_thread::get_id() == thread_id_; }
  ConnectionWatch& connections() { return connections_; }
  const NetOptions& options() const { return options_; }

  // Cancellables of operations in flight, cancelled together when the loop ends.
  void track(GCancellable* cancellable);
  void untrack(GCancellable* cancellable);

 private:
  friend struct test_only::TlsTrustForTests;

  NetOptions options_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  gtk::GRef<SoupSession> session_;
  ConnectionWatch connections_;
  std::thread::id thread_id_;
  std::mutex lock_;
  std::vector<GCancellable*> in_flight_;
  std::thread thread_;
};

// The GError's message, or a fallback.
std::string error_text(const GError* error, const char* fallback);

}  // namespace kwenlo::net
