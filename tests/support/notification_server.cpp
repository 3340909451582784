// A notification server for the tests, on whatever session bus it is started on: it speaks the
// desktop notification protocol (org.freedesktop.Notifications) as a desktop's server does,
// and offers the tests a control interface (org.kwenlo.TestNotifications) to see what was
// shown and to act as the user: choose an action, dismiss a notification.
// With --markup it advertises "body-markup", as servers that read the text as markup do; with
// --replace it takes the name over from a running server, which then ends, as a desktop's
// server does when another replaces it. It prints "ready" once it owns its name.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

constexpr const char* kXml = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.kwenlo.TestNotifications">
    <method name="Shown"><arg type="s" direction="out"/></method>
    <method name="Invoke"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
    <method name="Dismiss"><arg type="u" direction="in"/></method>
  </interface>
</node>)xml";

// Every Notify call appends one JSON record, kept after it closes, so a replacement shows up as a
// further entry with the same id; Shown returns the whole array as one string.
nlohmann::json shown = nlohmann::json::array();
// Ids shown and not yet closed; they decide whether a replaces_id is honoured and whether a close
// emits a signal.
std::set<guint32> open_ids;
// Starts at 1, so no handed-out id is 0, the replaces_id value that asks for a new notification.
guint32 next_id = 1;
// Set once from --markup in main, before any call can arrive.
bool markup = false;

// Closing an id that is not open, or closing it twice, does nothing, so NotificationClosed goes
// out at most once while an id is open. Otherwise every record with that id, earlier replaced ones
// included, gets the reason under "closed".
void closed(GDBusConnection* bus, guint32 id, guint32 reason) {
  if (open_ids.erase(id) == 0) return;
  for (auto& entry : shown) {
    if (entry["id"] == id) entry["closed"] = reason;
  }
  // The null destination broadcasts the signal to every listener on the bus.
  g_dbus_connection_emit_signal(bus, nullptr, kPath, kInterface, "NotificationClosed",
                                g_variant_new("(uu)", id, reason), nullptr);
}

// One handler serves both exported interfaces and dispatches on the method name alone, which no
// two methods share. GDBus checks the arguments against kXml first, so the g_variant_get formats
// below match.
void on_method(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "GetCapabilities") {
    // The trailing nullptr ends the list; without --markup the third slot is already nullptr, so
    // only two capabilities are sent.
    const gchar* caps[] = {"actions", "body", markup ? "body-markup" : nullptr, nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "kwenlo-test-server", "kwenlo", "1", "1.2"));
  } else if (name == "Notify") {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 expire = 0;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    // The &s formats borrow strings from parameters without copying; the two iterators are owned
    // here and freed below.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body,
                  &actions, &hints, &expire);
    nlohmann::json entry{{"app_name", app},  {"replaces_id", replaces},
                         {"app_icon", icon}, {"summary", summary},
                         {"body", body},     {"expire", expire}};
    entry["actions"] = nlohmann::json::array();
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) entry["actions"].push_back(action);
    entry["hints"] = nlohmann::json::object();
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
      // String hints keep their plain text; other types are stored in GVariant text form, e.g. an
      // int32 of 5 as 5.
      gchar* printed = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                           ? g_strdup(g_variant_get_string(value, nullptr))
                           : g_variant_print(value, FALSE);
      entry["hints"][key] = printed;
      g_free(printed);
      g_variant_unref(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    // A replaces_id is reused only while that id is open; 0, closed or unknown ids get a fresh
    // one. E.g. with next_id 4, replacing open id 2 returns 2 and leaves next_id at 4, while
    // replacing closed id 1 returns 4.
    guint32 id = replaces != 0 && open_ids.contains(replaces) ? replaces : next_id++;
    entry["id"] = id;
    open_ids.insert(id);
    shown.push_back(entry);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    // Reason 3 is the protocol's code for a close through CloseNotification; Dismiss below uses 2,
    // dismissed by the user.
    closed(bus, id, 3);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Shown") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", shown.dump().c_str()));
  } else if (name == "Invoke") {
    guint32 id = 0;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    // The notification stays open: invoking an action does not go through closed.
    g_dbus_connection_emit_signal(bus, nullptr, kPath, kInterface, "ActionInvoked",
                                  g_variant_new("(us)", id, key), nullptr);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Dismiss") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    closed(bus, id, 2);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool replace = false;
  // Each flag must match exactly and may stand anywhere; other arguments are ignored.
  for (int i = 1; i < argc; ++i) {
    markup = markup || std::strcmp(argv[i], "--markup") == 0;
    replace = replace || std::strcmp(argv[i], "--replace") == 0;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, &error);
  // Static so that it outlives the registrations; both interfaces share the one method handler.
  static const GDBusInterfaceVTable vtable{on_method, nullptr, nullptr, {}};
  // interfaces[0] and [1] are the two interfaces of kXml in their written order, both exported at
  // the same object path.
  for (int i = 0; i < 2; ++i) {
    if (g_dbus_connection_register_object(bus, kPath, info->interfaces[i], &vtable, nullptr,
                                          nullptr, &error) == 0) {
      std::fprintf(stderr, "cannot export: %s\n", error->message);
      return 1;
    }
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Another server may take the name over; losing it (or never getting it) ends this one.
  const auto flags = static_cast<GBusNameOwnerFlags>(
      G_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT | G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE |
      (replace ? G_BUS_NAME_OWNER_FLAGS_REPLACE : 0));
  // The protocol interface name doubles as the well-known bus name clients call. The acquired
  // callback prints ready only once the name is held; loop is the user data the lost callback
  // receives.
  g_bus_own_name_on_connection(
      bus, kInterface, flags,
      [](GDBusConnection*, const gchar*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
      },
      loop, nullptr);
  g_main_loop_run(loop);
  return 0;
}
