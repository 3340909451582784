// The notification bus over a private GDBus connection of its own (not the process's shared
// session connection, which other parts may have opened with other expectations), with a
// thread that runs the connection's signal dispatch.
#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/notify/notification_bus.hpp"

namespace kwenlo::notify {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A server may be started on demand by the bus, which takes a moment; anything longer is a
// server that does not work.
constexpr int kCallTimeoutMs = 3000;

std::string take_error(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown D-Bus error";
  g_clear_error(&error);
  return text;
}

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

struct GCharPtrHolder {
  gchar* text;
  ~GCharPtrHolder() { g_free(text); }
};

class GdbusNotificationBus final : public NotificationBus {
 public:
  GdbusNotificationBus(GDBusConnection* connection, BusEvents events)
      : connection_(connection), events_(std::move(events)), context_(g_main_context_new()) {
    loop_ = g_main_loop_new(context_, FALSE);
    std::unique_lock lock(lock_);
    thread_ = std::thread([this] { run(); });
    ready_.wait(lock, [this] { return started_; });
  }

  ~GdbusNotificationBus() override {
    // Subscriptions are dropped on the dispatch thread, which then ends.
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<GdbusNotificationBus*>(data);
          for (guint id : self->subscriptions_) {
            g_dbus_connection_signal_unsubscribe(self->connection_, id);
          }
          g_main_loop_quit(self->loop_);
          return G_SOURCE_REMOVE;
        },
        this);
    thread_.join();
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  Result<ServerInfo> server_information() override {
    auto answer = call("GetServerInformation", nullptr, "(ssss)");
    if (!answer) return fail(answer.error());
    const gchar* fields[4] = {};
    g_variant_get(answer->get(), "(&s&s&s&s)", &fields[0], &fields[1], &fields[2], &fields[3]);
    return ServerInfo{fields[0], fields[1], fields[2], fields[3]};
  }

  Result<std::vector<std::string>> capabilities() override {
    auto answer = call("GetCapabilities", nullptr, "(as)");
    if (!answer) return fail(answer.error());
    std::vector<std::string> result;
    GVariantIter* iter = nullptr;
    const gchar* item = nullptr;
    g_variant_get(answer->get(), "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &item)) result.emplace_back(item);
    g_variant_iter_free(iter);
    return result;
  }

  Result<std::uint32_t> notify(const Message& message) override {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const auto& action : message.actions) {
      g_variant_builder_add(&actions, "s", action.key.c_str());
      g_variant_builder_add(&actions, "s", action.label.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [key, value] : message.text_hints) {
      g_variant_builder_add(&hints, "{sv}", key.c_str(), g_variant_new_string(value.c_str()));
    }
    if (message.suppress_sound) {
      g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    }
    auto answer =
        call("Notify",
             g_variant_new("(susssasa{sv}i)", message.app_name.c_str(), message.replaces_id,
                           message.app_icon.c_str(), message.summary.c_str(), message.body.c_str(),
                           &actions, &hints, message.expire_ms),
             "(u)");
    if (!answer) return fail(answer.error());
    guint32 id = 0;
    g_variant_get(answer->get(), "(u)", &id);
    return id;
  }

  Result<void> close(std::uint32_t id) override {
    auto answer = call("CloseNotification", g_variant_new("(u)", id), nullptr);
    if (!answer) return fail(answer.error());
    return {};
  }

 private:
  Result<VariantPtr> call(const char* method, GVariant* parameters, const char* reply) {
    GError* error = nullptr;
    GVariant* answer =
        g_dbus_connection_call_sync(connection_, kName, kPath, kInterface, method, parameters,
                                    reply != nullptr ? G_VARIANT_TYPE(reply) : nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (answer == nullptr) return fail(take_error(error));
    return VariantPtr(answer);
  }

  void run() {
    g_main_context_push_thread_default(context_);
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection_, kName, kInterface, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_signal, this, nullptr));
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection_, kName, kInterface, "NotificationClosed", kPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr));
    {
      std::lock_guard guard(lock_);
      started_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* signal, GVariant* parameters, gpointer data) {
    auto* self = static_cast<GdbusNotificationBus*>(data);
    const std::string name = signal;
    try {
      if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* key = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &key);
        if (self->events_.action_invoked) self->events_.action_invoked(id, key);
      } else if (name == "NotificationClosed" &&
                 g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        if (reason < 1 || reason > 4) reason = 4;
        if (self->events_.closed) self->events_.closed(id, static_cast<CloseReason>(reason));
      }
    } catch (...) {
      // A failing listener must not unwind through GLib's dispatch.
    }
  }

  GDBusConnection* connection_;
  BusEvents events_;
  GMainContext* context_;
  GMainLoop* loop_ = nullptr;
  std::vector<guint> subscriptions_;  // dispatch thread only
  std::mutex lock_;
  std::condition_variable ready_;
  bool started_ = false;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<NotificationBus>> NotificationBus::open(BusEvents events) {
  GError* error = nullptr;
  GCharPtrHolder address{g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)};
  if (address.text == nullptr) return fail("no session bus: " + take_error(error));
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.text,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) return fail("no session bus: " + take_error(error));
  // The program goes on when the bus goes away; calls then fail with their error.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return std::unique_ptr<NotificationBus>(
      std::make_unique<GdbusNotificationBus>(connection, std::move(events)));
}

}  // namespace kwenlo::notify
