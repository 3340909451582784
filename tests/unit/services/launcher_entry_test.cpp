// The launcher badge signal on a private session bus, read back as a dock would read it.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/launcher/launcher_entry.hpp"

namespace kwenlo::launcher {
namespace {

struct Heard {
  std::string uri;
  std::int64_t count = -1;
  bool visible = false;
  int signals = 0;
};

void on_update(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* body, gpointer data) {
  auto& heard = *static_cast<Heard*>(data);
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
  const guint subscription = g_dbus_connection_signal_subscribe(
      dock.get(), nullptr, kInterface, kSignal, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_update, &heard, nullptr);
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
  ASSERT_TRUE(set_count("io.kwenlo.client", 7));
  wait_for(1);
  ASSERT_EQ(heard.signals, 1);
  EXPECT_EQ(heard.uri, "application://io.kwenlo.client.desktop");
  EXPECT_EQ(heard.count, 7);
  EXPECT_TRUE(heard.visible);

  ASSERT_TRUE(set_count("io.kwenlo.client", std::nullopt));
  wait_for(2);
  ASSERT_EQ(heard.signals, 2);
  EXPECT_EQ(heard.count, 0);
  EXPECT_FALSE(heard.visible);

  g_dbus_connection_signal_unsubscribe(dock.get(), subscription);
  dock.reset();
  g_test_dbus_down(bus.get());
}

}  // namespace
}  // namespace kwenlo::launcher
