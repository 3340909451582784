// Calls that wait by the caller's deadline: sending from the dispatch thread, waiting, and what
// becomes of a reply that comes after its caller gave up.
#include "platform/notify/bus_calls.hpp"

#include <fmt/format.h>

#include <condition_variable>

#include "platform/notify/notification_bus.hpp"

namespace kwenlo::notify {

struct BusCalls::Pending {
  BusCalls* calls;
  std::string server;
  LateReply late;
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  bool abandoned = false;
  GDBusMessage* reply = nullptr;  // owned once done
  GError* error = nullptr;        // owned once done
  ~Pending() {
    if (reply != nullptr) g_object_unref(reply);
    if (error != nullptr) g_error_free(error);
  }
};

// A job for the dispatch thread: the message to send and the call it belongs to.
struct BusCalls::SendJob {
  GDBusConnection* connection;
  GDBusMessage* message;  // owned
  std::shared_ptr<Pending> pending;
  SendJob(GDBusConnection* c, GDBusMessage* m, std::shared_ptr<Pending> p)
      : connection(c), message(m), pending(std::move(p)) {}
  SendJob(const SendJob&) = delete;
  SendJob& operator=(const SendJob&) = delete;
  ~SendJob() { g_object_unref(message); }
};

namespace {

// Our texts for a missing server (none runs, or the one the bus tried to start did not) and a
// silent one; the bus's own text, without its D-Bus error name, for anything else.
std::string error_text(GError* error) {
  const bool spawn_failed = error->domain == G_DBUS_ERROR &&
                            error->code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED &&
                            error->code <= G_DBUS_ERROR_SPAWN_NO_MEMORY;
  if (spawn_failed || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return kNoServerText;
  }
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    return kNoAnswerText;
  }
  g_dbus_error_strip_remote_error(error);
  return error->message;
}

}  // namespace

Result<Reply> BusCalls::call(const std::string& destination, const std::string& server,
                             const char* method, GVariant* parameters, const char* reply_type,
                             Deadline deadline, LateReply late) {
  GDBusMessage* message =
      g_dbus_message_new_method_call(destination.c_str(), path_, interface_, method);
  if (parameters != nullptr) g_dbus_message_set_body(message, parameters);
  {
    std::lock_guard guard(lock_);
    if (outstanding_.contains(server) || std::chrono::steady_clock::now() >= deadline) {
      g_object_unref(message);
      return fail(kNoAnswerText);
    }
  }
  auto pending = std::make_shared<Pending>();
  pending->calls = this;
  pending->server = server;
  pending->late = std::move(late);
  // Sent from the dispatch thread, so that the reply comes back there whenever it comes: GDBus
  // gets no timeout of its own, the wait below is the caller's.
  auto job = std::make_unique<SendJob>(connection_, message, pending);
  g_main_context_invoke_full(
      dispatch_, G_PRIORITY_DEFAULT, send_now, job.release(),
      [](gpointer data) { std::unique_ptr<SendJob> owned(static_cast<SendJob*>(data)); });

  std::unique_lock wait(pending->lock);
  if (!pending->answered.wait_until(wait, deadline, [&] { return pending->done; })) {
    pending->abandoned = true;
    std::lock_guard guard(lock_);
    ++outstanding_[server];
    return fail(kNoAnswerText);
  }
  if (pending->error != nullptr) return fail(error_text(pending->error));
  GError* error = nullptr;
  if (g_dbus_message_to_gerror(pending->reply, &error)) {
    std::string text = error_text(error);
    g_error_free(error);
    return fail(text);
  }
  GVariant* body = g_dbus_message_get_body(pending->reply);
  if (reply_type != nullptr &&
      (body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE(reply_type)))) {
    return fail(fmt::format("the notification server answered {} with {} instead of {}", method,
                            body != nullptr ? g_variant_get_type_string(body) : "nothing",
                            reply_type));
  }
  const gchar* sender = g_dbus_message_get_sender(pending->reply);
  return Reply{VariantPtr(body != nullptr ? g_variant_ref(body) : nullptr),
               sender != nullptr ? sender : ""};
}

void BusCalls::send(const std::string& destination, const char* method, GVariant* parameters) {
  GDBusMessage* message =
      g_dbus_message_new_method_call(destination.c_str(), path_, interface_, method);
  if (parameters != nullptr) g_dbus_message_set_body(message, parameters);
  g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  g_dbus_connection_send_message(connection_, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  g_object_unref(message);
}

gboolean BusCalls::send_now(gpointer data) {
  auto* job = static_cast<SendJob*>(data);
  // The call's state goes with the send and comes back with the reply.
  auto held = std::make_unique<std::shared_ptr<Pending>>(job->pending);
  g_dbus_connection_send_message_with_reply(job->connection, job->message,
                                            G_DBUS_SEND_MESSAGE_FLAGS_NONE, G_MAXINT, nullptr,
                                            nullptr, on_reply, held.release());
  return G_SOURCE_REMOVE;
}

void BusCalls::on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Pending>> held(static_cast<std::shared_ptr<Pending>*>(data));
  auto pending = *held;
  GError* error = nullptr;
  GDBusMessage* reply =
      g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &error);
  {
    std::lock_guard guard(pending->lock);
    if (!pending->abandoned) {
      pending->reply = reply;
      pending->error = error;
      pending->done = true;
      pending->answered.notify_all();
      return;
    }
  }
  // The caller gave up on it: the server is answering again, and the reply goes to the
  // caller's handler.
  pending->calls->answered_late(pending->server);
  if (reply != nullptr && pending->late &&
      g_dbus_message_get_message_type(reply) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN &&
      g_dbus_message_get_sender(reply) != nullptr) {
    try {
      pending->late(g_dbus_message_get_sender(reply), g_dbus_message_get_body(reply));
    } catch (...) {
      // Nothing may unwind through GLib's dispatch.
    }
  }
  if (reply != nullptr) g_object_unref(reply);
  if (error != nullptr) g_error_free(error);
}

void BusCalls::answered_late(const std::string& server) {
  std::lock_guard guard(lock_);
  auto found = outstanding_.find(server);
  if (found != outstanding_.end() && --found->second <= 0) outstanding_.erase(found);
}

}  // namespace kwenlo::notify
