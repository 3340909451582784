// The launcher badge signal on a private session bus, read back as a dock would read it: the
// count for the desktop entry, from one sender that stays on the bus between updates (a dock
// drops an entry whose sender has left).
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>

#include "platform/launcher/launcher_entry.hpp"

namespace kwenlo::launcher {
namespace {

struct Heard {
  std::set<std::string> senders;
  std::string uri;
  std::int64_t count = -1;
  bool visible = false;
  int signals = 0;
};

void on_update(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
               GVariant* body, gpointer data) {
  auto& heard = *static_cast<Heard*>(data);
  heard.senders.insert(sender);
  const gchar* uri = nullptr;
  GVariant* properties = nullptr;
  g_variant_get(body, "(&s@a{sv})", &uri, &properties);
  heard.uri = uri;
  g_variant_lookup(properties, "count", "x", &heard.count);
  gboolean visible = FALSE;
  g_variant_lookup(properties, "count-visible", "b", &visible);
  heard.visible = visible;
  g_variant_unref(properties);
  ++heard.signals;
}

TEST(LauncherEntry, CountIsSignalledForTheDesktopEntry) {
  std::unique_ptr<GTestDBus, decltype(&g_object_unref)> bus(g_test_dbus_new(G_TEST_DBUS_NONE),
                                                            g_object_unref);
  g_test_dbus_up(bus.get());  // sets DBUS_SESSION_BUS_ADDRESS for this process
  GError* error = nullptr;
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> dock(
      g_dbus_connection_new_for_address_sync(
          g_test_dbus_get_bus_address(bus.get()),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error),
      g_object_unref);
  ASSERT_TRUE(dock) << (error ? error->message : "");
  Heard heard;
  const guint subscription =
      g_dbus_connection_signal_subscribe(dock.get(), nullptr, kInterface, kSignal, nullptr, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_update, &heard, nullptr);
  // The bus handles one connection's messages in order: once this call has its answer, the
  // subscription is in place before the signal is sent.
  g_dbus_connection_call_sync(dock.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                              G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);

  auto wait_for = [&](int signals) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (heard.signals < signals && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
    }
  };
  LauncherEntry badge("io.kwenlo.client");
  ASSERT_TRUE(badge.set_count(7));
  wait_for(1);
  ASSERT_EQ(heard.signals, 1);
  EXPECT_EQ(heard.uri, "application://io.kwenlo.client.desktop");
  EXPECT_EQ(heard.count, 7);
  EXPECT_TRUE(heard.visible);

  ASSERT_TRUE(badge.set_count(8));
  ASSERT_TRUE(badge.set_count(std::nullopt));
  wait_for(3);
  ASSERT_EQ(heard.signals, 3);
  EXPECT_EQ(heard.count, 0);
  EXPECT_FALSE(heard.visible);

  // One sender for every update, still on the bus after the last one.
  ASSERT_EQ(heard.senders.size(), 1u);
  std::unique_ptr<GVariant, decltype(&g_variant_unref)> owned(
      g_dbus_connection_call_sync(
          dock.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameHasOwner", g_variant_new("(s)", heard.senders.begin()->c_str()),
          G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr),
      g_variant_unref);
  ASSERT_TRUE(owned);
  gboolean on_bus = FALSE;
  g_variant_get(owned.get(), "(b)", &on_bus);
  EXPECT_TRUE(on_bus);

  g_dbus_connection_signal_unsubscribe(dock.get(), subscription);
  dock.reset();
  g_test_dbus_down(bus.get());
}

}  // namespace
}  // namespace kwenlo::launcher
