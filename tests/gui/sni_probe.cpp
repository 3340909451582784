// A stand-in for a desktop's tray host on a private session bus, for the tray tests:
//   sni_probe watch                      owns org.kde.StatusNotifierWatcher and prints
//                                        "registered <bus name>" for every item that registers;
//   sni_probe items                      prints the registered items' bus names (one a line);
//   sni_probe activate <name> [method]   calls Activate (or SecondaryActivate, ContextMenu);
//   sni_probe tooltip <name>             prints the item's tooltip title;
//   sni_probe property <name> <prop>     prints a string property of the item;
//   sni_probe menu <name>                prints the menu: "<id>\t<type>\t<enabled>\t<label>";
//   sni_probe click <name> <label>       sends "clicked" to the menu item with that label.
// Exit status 0 on success, 1 on any failure (the reason on standard error).
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// Each synchronous bus call waits at most five seconds before it fails.
constexpr int kTimeoutMs = 5000;

// Bus names in the order they registered; a repeated registration is listed again.
std::vector<std::string> registered;

// Introspection data for the object exported at /StatusNotifierWatcher; only its first interface
// is registered.
constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)xml";

// RegisterStatusNotifierItem records, prints and announces the name; every other method,
// RegisterStatusNotifierHost included, just gets an empty reply.
void on_method(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    // "&s" borrows the string from parameters; emplace_back copies it into the list.
    g_variant_get(parameters, "(&s)", &service);
    registered.emplace_back(service);
    std::printf("registered %s\n", service);
    std::fflush(stdout);
    // A null destination broadcasts the signal to every listener on the bus.
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", kWatcher,
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", service),
                                  nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* property, GError**, gpointer) {
  // Answers true whether or not any host has called RegisterStatusNotifierHost.
  if (std::strcmp(property, "IsStatusNotifierHostRegistered") == 0) {
    return g_variant_new_boolean(TRUE);
  }
  if (std::strcmp(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // Any other property name falls through to here; of the declared ones only
  // RegisteredStatusNotifierItems remains, answered as an array of the recorded names.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& item : registered) g_variant_builder_add(&list, "s", item.c_str());
  return g_variant_builder_end(&list);
}

int watch(GDBusConnection* bus) {
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, &error);
  // Only method calls and property reads are handled; no property can be set.
  static const GDBusInterfaceVTable vtable{on_method, on_property, nullptr, {}};
  if (g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                        nullptr, nullptr, &error) == 0) {
    std::fprintf(stderr, "cannot export the watcher: %s\n", error->message);
    return 1;
  }
  // Flag 4 is the D-Bus do-not-queue flag, so the call does not wait behind another owner of the
  // name.
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kWatcher, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      kTimeoutMs, nullptr, &error);
  if (owned == nullptr) {
    std::fprintf(stderr, "cannot own the watcher's name: %s\n", error->message);
    return 1;
  }
  g_variant_unref(owned);
  // Printed only after the name has been requested and the object exported.
  std::printf("watching\n");
  std::fflush(stdout);
  // Serves calls until the process is killed.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}

// A null reply_type accepts any reply signature; on failure the error is printed and freed and
// null is returned, otherwise the caller owns the reply.
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
               const char* method, GVariant* parameters, const char* reply_type = nullptr) {
  GError* error = nullptr;
  GVariant* answer =
      g_dbus_connection_call_sync(bus, name, path, interface, method, parameters,
                                  reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
  if (answer == nullptr) {
    std::fprintf(stderr, "%s.%s failed: %s\n", interface, method, error->message);
    g_error_free(error);
  }
  return answer;
}

// Properties.Get on the item's fixed path replies with (v); the inner value is returned for the
// caller to unref, or null when the call failed.
GVariant* item_property(GDBusConnection* bus, const char* name, const char* property) {
  GVariant* answer = call(bus, name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                          "Get", g_variant_new("(ss)", kItemInterface, property), "(v)");
  if (answer == nullptr) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(answer, "(v)", &value);
  g_variant_unref(answer);
  return value;
}

// The Menu property holds the menu's object path; an unreadable property gives an empty string,
// which menu treats as failure.
std::string menu_path(GDBusConnection* bus, const char* name) {
  GVariant* value = item_property(bus, name, "Menu");
  if (value == nullptr) return {};
  std::string path = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return path;
}

struct MenuEntry {
  int id;
  std::string type;
  bool enabled;
  std::string label;
};

// ok is false when the menu path or GetLayout fails; ok true with an empty list means the menu has
// no items.
std::vector<MenuEntry> menu(GDBusConnection* bus, const char* name, bool& ok) {
  std::vector<MenuEntry> entries;
  const std::string path = menu_path(bus, name);
  const char* none[] = {nullptr};
  // Parent 0 is the root, depth -1 asks for every level and the empty name list for all
  // properties; the reply is (revision, (id, properties, children)).
  GVariant* answer = path.empty() ? nullptr
                                  : call(bus, name, path.c_str(), kMenuInterface, "GetLayout",
                                         g_variant_new("(ii^as)", 0, -1, none), "(u(ia{sv}av))");
  ok = answer != nullptr;
  if (!ok) return entries;
  GVariant* layout = g_variant_get_child_value(answer, 1);
  // Only the root's direct children are read, so entries of submenus are not listed.
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    // Defaults for properties the item leaves out: a separator sending only its type comes out as
    // type "separator", enabled, with no label.
    MenuEntry entry{0, "standard", true, ""};
    GVariant* properties = nullptr;
    // The null pointer for the children skips them.
    g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
    const gchar* text = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &text)) entry.label = text;
    if (g_variant_lookup(properties, "type", "&s", &text)) entry.type = text;
    gboolean enabled = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &enabled)) entry.enabled = enabled;
    entries.push_back(entry);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(answer);
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string command = argv[1];
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  if (command == "watch") return watch(bus);
  if (command == "items") {
    // Read from the watcher over the standard Properties interface, so this fails while no watcher
    // owns the name.
    GVariant* answer =
        call(bus, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", kWatcher, "RegisteredStatusNotifierItems"), "(v)");
    if (answer == nullptr) return 1;
    GVariant* value = nullptr;
    g_variant_get(answer, "(v)", &value);
    for (gsize i = 0; i < g_variant_n_children(value); ++i) {
      const gchar* item = nullptr;
      g_variant_get_child(value, i, "&s", &item);
      std::printf("%s\n", item);
    }
    return 0;
  }
  // Every remaining command needs an item's bus name.
  if (argc < 3) return 1;
  const char* name = argv[2];
  if (command == "activate") {
    const char* method = argc > 3 ? argv[3] : "Activate";
    // Activate, SecondaryActivate and ContextMenu take the same (ii) arguments; 10, 10 is passed
    // as the position.
    GVariant* answer = call(bus, name, "/StatusNotifierItem", kItemInterface, method,
                            g_variant_new("(ii)", 10, 10));
    return answer != nullptr ? 0 : 1;
  }
  if (command == "tooltip") {
    GVariant* value = item_property(bus, name, "ToolTip");
    if (value == nullptr) return 1;
    const gchar* title = nullptr;
    // ToolTip is (icon name, pixmaps, title, description); only the title is printed.
    g_variant_get(value, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
    std::printf("%s\n", title);
    return 0;
  }
  if (command == "property" && argc > 3) {
    GVariant* value = item_property(bus, name, argv[3]);
    if (value == nullptr) return 1;
    // GVariant text format, so string values are printed in quotes.
    gchar* text = g_variant_print(value, FALSE);
    std::printf("%s\n", text);
    return 0;
  }
  // Both menu and click need the layout; an unknown command still fetches it and then exits with
  // 1.
  bool ok = false;
  auto entries = menu(bus, name, ok);
  if (!ok) return 1;
  if (command == "menu") {
    for (const auto& e : entries) {
      std::printf("%d\t%s\t%s\t%s\n", e.id, e.type.c_str(), e.enabled ? "enabled" : "disabled",
                  e.label.c_str());
    }
    return 0;
  }
  if (command == "click" && argc > 3) {
    for (const auto& e : entries) {
      // The first entry whose label matches exactly wins; underscores in the label must be given
      // as the item reports them.
      if (e.label != argv[3]) continue;
      const std::string path = menu_path(bus, name);
      // Event takes the item id, the event name, an int32 0 as its data and a timestamp of 0.
      GVariant* answer = call(bus, name, path.c_str(), kMenuInterface, "Event",
                              g_variant_new("(isvu)", e.id, "clicked", g_variant_new_int32(0), 0u));
      return answer != nullptr ? 0 : 1;
    }
    std::fprintf(stderr, "no menu item labelled %s\n", argv[3]);
    return 1;
  }
  return 1;
}
