// The notification bus over a private GDBus connection of its own (not the process's shared
// session connection, which other parts may have opened with other expectations), with a
// thread that runs the connection's dispatch: the server's signals, the bus's news of who
// holds the server's name, and the replies to calls.
#include <gio/gio.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/notify/bus_calls.hpp"
#include "platform/notify/notification_bus.hpp"

namespace kwenlo::notify {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

std::string take_error(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown D-Bus error";
  g_clear_error(&error);
  return text;
}

struct GCharPtrHolder {
  gchar* text;
  ~GCharPtrHolder() { g_free(text); }
};

// What a server told about itself once: whether it reads the text as markup.
struct Known {
  std::string server;
  bool markup = false;
};

class GdbusNotificationBus final : public NotificationBus {
 public:
  GdbusNotificationBus(GDBusConnection* connection, BusEvents events,
                       std::chrono::milliseconds timeout)
      : connection_(connection),
        events_(std::move(events)),
        timeout_(timeout),
        context_(g_main_context_new()),
        calls_(connection, context_, kPath, kInterface) {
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
    // Replies still on their way fail with the closed connection: let them end here.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  std::optional<std::string> server() override {
    std::lock_guard guard(lock_);
    return owner_;
  }

  bool gone(const std::string& server) override {
    std::lock_guard guard(lock_);
    return gone_.contains(server);
  }

  Result<std::string> find_server() override {
    if (auto owner = server()) return *owner;
    auto known = know_server(std::chrono::steady_clock::now() + timeout_);
    if (!known) return fail(known.error());
    return known->server;
  }

  Result<Delivered> notify(const Message& message) override {
    const Deadline deadline = std::chrono::steady_clock::now() + timeout_;
    auto known = know_server(deadline);
    if (!known) return fail(known.error());
    // A server that reads markup reads it in the body only: the summary is plain text (dunst
    // shows it as it comes, entities included).
    const std::string body = known->markup ? escape_markup(message.body) : message.body;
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
    // Another server's id would replace whatever that server numbers so.
    const std::uint32_t replaces =
        message.replaces && message.replaces->server == known->server ? message.replaces->id : 0;
    // Sent to the server asked about markup, by its unique name: the body is escaped for it.
    auto answer =
        calls_.call(known->server, known->server, "Notify",
                    g_variant_new("(susssasa{sv}i)", message.app_name.c_str(), replaces,
                                  message.app_icon.c_str(), message.summary.c_str(), body.c_str(),
                                  &actions, &hints, message.expire_ms),
                    "(u)", deadline, [this](const std::string& sender, GVariant* reply) {
                      // Shown after the caller gave up: the page was told it failed, so it goes.
                      if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)")))
                        return;
                      guint32 id = 0;
                      g_variant_get(reply, "(u)", &id);
                      calls_.send(sender, "CloseNotification", g_variant_new("(u)", id));
                    });
    if (!answer) return fail(answer.error());
    guint32 id = 0;
    g_variant_get(answer->body.get(), "(u)", &id);
    return Delivered{answer->sender, id};
  }

  Result<void> close(const Delivered& notification) override {
    auto answer = calls_.call(notification.server, notification.server, "CloseNotification",
                              g_variant_new("(u)", notification.id), nullptr,
                              std::chrono::steady_clock::now() + timeout_);
    if (!answer) return fail(answer.error());
    return {};
  }

 private:
  // The server and whether it reads markup: remembered while it holds the name, else asked
  // (which starts a server that the bus can start).
  Result<Known> know_server(Deadline deadline) {
    std::string owner;
    {
      std::lock_guard guard(lock_);
      if (known_) return *known_;
      owner = owner_.value_or("");
    }
    auto answer = calls_.call(kName, owner, "GetCapabilities", nullptr, "(as)", deadline);
    if (!answer) return fail(answer.error());
    Known known{answer->sender, false};
    GVariantIter* iter = nullptr;
    const gchar* item = nullptr;
    g_variant_get(answer->body.get(), "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &item)) {
      known.markup = known.markup || std::string_view(item) == "body-markup";
    }
    g_variant_iter_free(iter);
    std::lock_guard guard(lock_);
    if (!gone_.contains(known.server)) known_ = known;
    return known;
  }

  void run() {
    g_main_context_push_thread_default(context_);
    for (const char* signal : {"ActionInvoked", "NotificationClosed"}) {
      subscriptions_.push_back(
          g_dbus_connection_signal_subscribe(connection_, kName, kInterface, signal, kPath, nullptr,
                                             G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr));
    }
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection_, kBusName, kBusName, "NameOwnerChanged", kBusPath, kName,
        G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed, this, nullptr));
    // Asked after subscribing, so that no change is missed; the bus itself answers.
    GVariant* owner = g_dbus_connection_call_sync(
        connection_, kBusName, kBusPath, kBusName, "GetNameOwner", g_variant_new("(s)", kName),
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeout_.count()), nullptr,
        nullptr);
    {
      std::lock_guard guard(lock_);
      if (owner != nullptr) {
        const gchar* name = nullptr;
        g_variant_get(owner, "(&s)", &name);
        owner_ = name;
        g_variant_unref(owner);
      }
      started_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  }

  static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar*, GVariant* parameters, gpointer data) {
    auto* self = static_cast<GdbusNotificationBus*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    const std::string old_server = old_owner;
    {
      std::lock_guard guard(self->lock_);
      self->owner_ = *new_owner != '\0' ? std::optional<std::string>(new_owner) : std::nullopt;
      if (old_server.empty()) return;
      self->gone_.insert(old_server);
      if (self->known_ && self->known_->server == old_server) self->known_.reset();
    }
    try {
      if (self->events_.server_gone) self->events_.server_gone(old_server);
    } catch (...) {
      // A failing listener must not unwind through GLib's dispatch.
    }
  }

  static void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                        const gchar* signal, GVariant* parameters, gpointer data) {
    auto* self = static_cast<GdbusNotificationBus*>(data);
    const std::string name = signal;
    try {
      if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* key = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &key);
        if (self->events_.action_invoked) self->events_.action_invoked({sender, id}, key);
      } else if (name == "NotificationClosed" &&
                 g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        if (reason < 1 || reason > 4) reason = 4;
        if (self->events_.closed) {
          self->events_.closed({sender, id}, static_cast<CloseReason>(reason));
        }
      }
    } catch (...) {
      // A failing listener must not unwind through GLib's dispatch.
    }
  }

  GDBusConnection* connection_;
  BusEvents events_;
  std::chrono::milliseconds timeout_;
  GMainContext* context_;
  BusCalls calls_;
  GMainLoop* loop_ = nullptr;
  std::vector<guint> subscriptions_;  // dispatch thread only
  std::mutex lock_;                   // the four below
  std::optional<std::string> owner_;
  std::set<std::string> gone_;
  std::optional<Known> known_;
  bool started_ = false;
  std::condition_variable ready_;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<NotificationBus>> NotificationBus::open(
    BusEvents events, std::chrono::milliseconds call_timeout) {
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
      std::make_unique<GdbusNotificationBus>(connection, std::move(events), call_timeout));
}

}  // namespace kwenlo::notify
