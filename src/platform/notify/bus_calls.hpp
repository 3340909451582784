#pragma once
// Method calls on one object of a GDBus connection that wait by the caller's own deadline.
// GDBus's own call timeout forgets the call: a reply that comes later is dropped unseen, and a
// notification shown by then would stay on screen unknown. Here a call is sent from the thread
// that runs the connection's dispatch, the caller waits for it until its deadline, and a call
// given up on stays known until its reply comes, which then goes to a handler of the caller's
// choice. While a server has such a call outstanding it counts as stalled: further calls to it
// fail at once instead of waiting out another timeout.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/result.hpp"

namespace kwenlo::notify {

using Deadline = std::chrono::steady_clock::time_point;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct Reply {
  VariantPtr body;     // of the type asked for
  std::string sender;  // the unique name that answered
};

// Given the late reply's sender and body, on the dispatch thread.
using LateReply = std::function<void(const std::string& sender, GVariant* body)>;

class BusCalls {
 public:
  // `dispatch` is the main context of the thread that runs the connection's dispatch; both
  // outlive this object.
  BusCalls(GDBusConnection* connection, GMainContext* dispatch, const char* path,
           const char* interface)
      : connection_(connection), dispatch_(dispatch), path_(path), interface_(interface) {}

  // Calls `method` at `destination` and waits until `deadline`. `server` names the server the
  // call reaches (the unique name, or the current owner of a well-known destination) for the
  // stall. A reply of another type than `reply_type` (none: any) is a failure. Failures: the
  // notify texts for no server and for no answer, or the bus's own text.
  Result<Reply> call(const std::string& destination, const std::string& server, const char* method,
                     GVariant* parameters, const char* reply_type, Deadline deadline,
                     LateReply late = {});

  // Sends without waiting for any reply.
  void send(const std::string& destination, const char* method, GVariant* parameters);

 private:
  struct Pending;
  struct SendJob;
  static gboolean send_now(gpointer data);
  static void on_reply(GObject* source, GAsyncResult* result, gpointer data);
  void answered_late(const std::string& server);

  GDBusConnection* connection_;
  GMainContext* dispatch_;
  const char* path_;
  const char* interface_;
  std::mutex lock_;
  std::map<std::string, int> outstanding_;  // calls given up on, by server
};

}  // namespace kwenlo::notify
