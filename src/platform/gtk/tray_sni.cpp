// The StatusNotifierItem tray: the icon that KDE Plasma, GNOME (with its indicator extension)
// and other current desktops show. The item is exported on the session bus and registered
// with the desktop's StatusNotifierWatcher; its menu is exported with dbusmenu, which the
// desktop draws itself. The item's Activate is the left click, SecondaryActivate the middle
// one; every click is reported as a press followed by a release, which is all the bus tells.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <variant>
#include <vector>

#include "platform/gtk/callback_guard.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/tray_facility.hpp"
#include "platform/gtk/tray_sni.hpp"

namespace kwenlo::gtk {
namespace {

// The well-known name that the desktop's watcher owns on the session bus; make_tray_facility looks
// for its owner and the item registers itself with it, using the name as both destination and
// interface.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
// Every call on the bus is bounded: a desktop that does not answer must not stall the program.
constexpr int kCallTimeoutMs = 2000;

// Introspection data for the exported item. Only its first interface is registered in init, and
// on_method and on_get_property answer the members named here.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Lets a unique_ptr release the parsed node info. g_dbus_node_info_unref drops a reference rather
// than freeing outright.
struct NodeInfoDeleter {
  void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

// One icon image as the item's pixmap list wants it: ARGB32 in network byte order.
GVariant* pixmap_of(const guint8* rgba, int width, int height, int stride) {
  // The output is packed tightly at width × 4 bytes a row, while the input is read with the
  // caller's stride, which may be wider, as a scaled pixbuf's row stride can be.
  std::vector<guint8> argb(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guint8* in = rgba + static_cast<std::size_t>(y) * stride + x * 4;
      guint8* out = argb.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      // Each pixel is rotated from R,G,B,A to A,R,G,B; e.g. the input bytes 10 20 30 FF become FF
      // 10 20 30.
      out[0] = in[3];
      out[1] = in[0];
      out[2] = in[1];
      out[3] = in[2];
    }
  }
  GVariant* bytes =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guint8));
  // The "@ay" format takes the byte array built above as an existing value instead of building a
  // new one from arguments.
  return g_variant_new("(ii@ay)", width, height, bytes);
}

// The tray image at its own size and at two smaller ones, so that a panel need not scale down
// a 512-pixel image for every draw.
GVariant* pixmaps_of(const std::optional<shell::RgbaImage>& image) {
  // An absent image still yields a valid, empty a(iiay) list, so the IconPixmap property always
  // has the declared type.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (image) {
    const int width = static_cast<int>(image->width);
    const int height = static_cast<int>(image->height);
    // The caller's image is tightly packed, since init checked that it holds width × height × 4
    // bytes, so its stride is width × 4.
    g_variant_builder_add_value(&list, pixmap_of(image->rgba.data(), width, height, width * 4));
    GBytesPtr bytes(g_bytes_new(image->rgba.data(), image->rgba.size()));
    auto full = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4));
    // Each smaller size is added only if it is strictly below both sides and is scaled to a
    // square. A 512×512 image yields entries of 512, 64 and 32; a 48×48 one yields 48 and 32; a
    // 32×32 one yields only itself.
    for (int size : {64, 32}) {
      if (size >= width || size >= height) continue;
      auto small = GRef<GdkPixbuf>::adopt(
          gdk_pixbuf_scale_simple(full.get(), size, size, GDK_INTERP_BILINEAR));
      // A failed scale just leaves that size out; the full-size entry is already in the list.
      if (!small) continue;
      g_variant_builder_add_value(&list, pixmap_of(gdk_pixbuf_read_pixels(small.get()), size, size,
                                                   gdk_pixbuf_get_rowstride(small.get())));
    }
  }
  return g_variant_builder_end(&list);
}

// dbusmenu draws "_" as a mnemonic marker; a literal one is written twice.
std::string menu_label(const std::string& text) {
  // Each character is copied and each underscore is doubled, e.g. "save_as" becomes "save__as".
  std::string label;
  for (char c : text) {
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

// The session-bus side of one tray icon. init registers the object, takes a bus name, builds the
// menu and starts watching for a watcher, in that order. From then on the bus calls on_method and
// on_get_property with this object as user data, and the destructor undoes each step that took
// effect.
class SniTray final : public NativeTray {
 public:
  SniTray(GRef<GDBusConnection> bus, const shell::TrayBuilder& builder, TrayCallbacks callbacks)
      : bus_(std::move(bus)),
        callbacks_(std::move(callbacks)),
        id_(builder.id),
        tooltip_(builder.tooltip.value_or("")),
        icon_(builder.icon) {}

  // Teardown runs in reverse. The watch goes first, so no re-registration fires mid-teardown, then
  // the object path, then the bus name. bus_name_ is non-empty only when RequestName succeeded.
  // Last, the handlers on live and retired menu items are cut, so a click still queued on them
  // cannot reach this object once it is gone.
  ~SniTray() override {
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (registration_ != 0) g_dbus_connection_unregister_object(bus_.get(), registration_);
    if (!bus_name_.empty()) {
      GVariantPtr released(g_dbus_connection_call_sync(
          bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
          kCallTimeoutMs, nullptr, nullptr));
    }
    for (auto& root : retired_) disconnect_items(root.get());
    if (root_) disconnect_items(root_.get());
  }

  // Must run once, right after construction, before the tray is used. Any failure returns early
  // and leaves the rest undone, and the destructor cleans up whatever part did succeed.
  Result<void> init(const shell::TrayBuilder& builder) {
    if (builder.icon && builder.icon->rgba.size() != static_cast<std::size_t>(builder.icon->width) *
                                                         builder.icon->height * 4) {
      // Checked up front because pixmaps_of reads exactly width × height × 4 bytes from the image
      // each time the IconPixmap property is read.
      return fail("the tray image does not hold width × height RGBA pixels");
    }
    GError* error = nullptr;
    std::unique_ptr<GDBusNodeInfo, NodeInfoDeleter> info(
        g_dbus_node_info_new_for_xml(kItemXml, &error));
    if (!info) return fail(take_error(error));
    static const GDBusInterfaceVTable vtable{on_method, on_get_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_.get(), kItemPath, info->interfaces[0],
                                                      &vtable, this, nullptr, &error);
    if (registration_ == 0) return fail(take_error(error));

    // Each item has a name of its own on the bus, as the watcher's protocol expects.
    static std::atomic<unsigned> serial{0};
    // The pid and a process-wide counter keep names apart both between programs and between
    // several trays in one program, e.g. "org.kde.StatusNotifierItem-4242-1" for the first tray of
    // process 4242.
    bus_name_ = fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), ++serial);
    GVariantPtr owned(g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", bus_name_.c_str(), 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
    if (!owned) {
      // Cleared so that the destructor does not release a name this object never got.
      bus_name_.clear();
      return fail(take_error(error));
    }

    // The object path the dbusmenu server serves; the Menu property hands the same path to the
    // desktop.
    menu_path_ = "/MenuBar";
    server_ = GRef<DbusmenuServer>::adopt(dbusmenu_server_new(menu_path_.c_str()));
    if (builder.menu) {
      if (auto made = set_menu(*builder.menu); !made) return made;
    } else {
      // With no menu given, an empty root is still set, so the server always has a menu to show.
      set_menu(shell::Menu{});
    }
    // Registered now and again whenever a watcher (re)appears, e.g. after the panel restarts.
    watch_ = g_bus_watch_name_on_connection(bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            on_watcher_appeared, nullptr, this, nullptr);
    return {};
  }

  // The Title and ToolTip properties both read tooltip_, so both change signals go out. The
  // signals carry no values: the desktop reads the properties again.
  Result<void> set_tooltip(const std::string& tooltip) override {
    tooltip_ = tooltip;
    emit("NewToolTip", nullptr);
    emit("NewTitle", nullptr);
    return {};
  }

  // A fresh tree is built each time, one child per entry under a new root. The server is switched
  // to it before the old root is retired, so the bus never serves a root whose handlers are
  // already cut.
  Result<void> set_menu(const shell::Menu& menu) override {
    auto root = GRef<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    for (const auto& entry : menu.entries) {
      auto item = GRef<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
      std::visit([&](const auto& e) { describe(item.get(), e); }, entry);
      dbusmenu_menuitem_child_append(root.get(), item.get());
    }
    dbusmenu_server_set_root(server_.get(), root.get());
    // The old menu may carry the choice being handled right now: let it go once that is done.
    if (root_) retire(std::move(root_));
    root_ = std::move(root);
    return {};
  }

  // Neither the icon's place on screen nor the menu's is known to this process, since the desktop
  // draws both; these answers say so.
  std::optional<ScreenRect> icon_geometry() const override { return std::nullopt; }
  bool menu_shown() const override { return false; }  // the desktop draws the menu
  std::optional<ScreenRect> menu_item_geometry(const std::string&) const override {
    return std::nullopt;
  }

 private:
  // Takes ownership of the GError and frees it, so callers pass it once and must not touch it
  // again.
  static std::string take_error(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown D-Bus error";
    g_clear_error(&error);
    return text;
  }

  // The entry id rides on the item itself and is freed with it; on_item reads it back when the
  // item is clicked.
  void describe(DbusmenuMenuitem* item, const shell::MenuItem& entry) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                   menu_label(entry.text).c_str());
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
    g_object_set_data_full(G_OBJECT(item), "kwenlo-item-id", g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item), this);
  }
  void describe(DbusmenuMenuitem* item, const shell::MenuSeparator&) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
  }
  // The quit entry is marked by object data rather than by an id, and it is always enabled, so
  // on_item can tell it apart from ordinary entries.
  void describe(DbusmenuMenuitem* item, const shell::MenuQuitItem& entry) {
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                   menu_label(entry.text).c_str());
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
    g_object_set_data(G_OBJECT(item), "kwenlo-quit", GINT_TO_POINTER(1));
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item), this);
  }

  // Only direct children are visited, because set_menu builds a flat menu and connects handlers
  // only on the root's children.
  void disconnect_items(DbusmenuMenuitem* root) {
    for (GList* node = dbusmenu_menuitem_get_children(root); node != nullptr; node = node->next) {
      g_signal_handlers_disconnect_by_data(node->data, this);
    }
  }

  // Handlers are cut at once, so a retired menu can no longer report choices. The tree itself
  // stays alive in retired_ until idle time, and a single idle source frees every tree retired in
  // between; a non-zero retire_source_ means one is already pending.
  void retire(GRef<DbusmenuMenuitem> root) {
    disconnect_items(root.get());
    retired_.push_back(std::move(root));
    if (retire_source_ != 0) return;
    retire_source_ = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<SniTray*>(data);
          self->retired_.clear();
          self->retire_source_ = 0;
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // A null destination broadcasts the signal to every listener on the bus, and null parameters
  // mean the signal carries no arguments.
  void emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, "org.kde.StatusNotifierItem",
                                  signal, parameters, nullptr);
  }

  // The bus reports a click only as one event, so a press and a release are sent back to back.
  void click(shell::MouseButton button) {
    if (!callbacks_.on_icon_event) return;
    callbacks_.on_icon_event(shell::TrayClick{button, shell::ButtonState::Pressed});
    callbacks_.on_icon_event(shell::TrayClick{button, shell::ButtonState::Released});
  }

  // Asynchronous and bounded by kCallTimeoutMs; no user data is passed, so the reply handler does
  // not depend on this object still existing.
  void register_with_watcher() {
    g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_registered,
                           nullptr);
  }

  // A refusal is only logged: the item stays exported and is registered again if a watcher
  // reappears.
  static void on_registered(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariantPtr answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
    if (!answer) {
      std::fprintf(stderr, "[tray] the status notifier watcher refused the icon: %s\n",
                   take_error(error).c_str());
    }
  }

  // Also runs once at the start when the watcher already owns its name, which is how the first
  // registration happens.
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    static_cast<SniTray*>(data)->register_with_watcher();
  }

  // Shared by every menu entry. The quit entry is checked first and never reaches the menu-event
  // callback.
  static void on_item(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    // The bus lets a client send a click to any item: a disabled one does nothing.
    if (!dbusmenu_menuitem_property_get_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED)) return;
    if (g_object_get_data(G_OBJECT(item), "kwenlo-quit") != nullptr) {
      if (self->callbacks_.on_quit) self->callbacks_.on_quit();
      return;
    }
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kwenlo-item-id"));
    if (self->callbacks_.on_menu_event) self->callbacks_.on_menu_event(text_of(id));
  }

  // Called for each method on the item interface. The x, y, delta and orientation arguments are
  // ignored, and Scroll is answered but does nothing.
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                        gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    const std::string name = method;
    // Answered first: the handlers may run a while, and the desktop waits for the answer.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    guard_callback("the tray icon handler", [&] {
      if (name == "Activate") {
        self->click(shell::MouseButton::Left);
      } else if (name == "SecondaryActivate") {
        self->click(shell::MouseButton::Middle);
      } else if (name == "ContextMenu") {
        // Asked only by desktops that do not read the exported menu themselves.
        self->click(shell::MouseButton::Right);
      }
    });
  }

  // Each property is built afresh from the current fields when the desktop asks. A name outside
  // the table fails with UnknownProperty.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError** error, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(self->id_.c_str());
    if (name == "Title") return g_variant_new_string(self->tooltip_.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    // Empty icon names leave the desktop to use IconPixmap.
    if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName") {
      return g_variant_new_string("");
    }
    if (name == "IconPixmap") return pixmaps_of(self->icon_);
    if (name == "ToolTip") {
      // The tooltip's icon name, icon list and body are empty; its title is tooltip_.
      return g_variant_new("(s@a(iiay)ss)", "",
                           g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           self->tooltip_.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(self->menu_path_.c_str());
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  GRef<GDBusConnection> bus_;
  TrayCallbacks callbacks_;
  std::string id_;
  std::string tooltip_;
  std::optional<shell::RgbaImage> icon_;
  std::string bus_name_;
  std::string menu_path_;
  guint registration_ = 0;
  guint watch_ = 0;
  guint retire_source_ = 0;
  GRef<DbusmenuServer> server_;
  GRef<DbusmenuMenuitem> root_;
  std::vector<GRef<DbusmenuMenuitem>> retired_;
};

// Shares the one session-bus connection among every tray it creates.
class SniFacility final : public TrayFacility {
 public:
  explicit SniFacility(GRef<GDBusConnection> bus) : bus_(std::move(bus)) {}
  Result<std::unique_ptr<NativeTray>> create(const shell::TrayBuilder& builder,
                                             TrayCallbacks callbacks) override {
    auto tray = std::make_unique<SniTray>(bus_, builder, std::move(callbacks));
    // On failure the half-built tray is dropped here, and its destructor undoes whatever init had
    // done.
    if (auto made = tray->init(builder); !made) return fail(made.error());
    return std::unique_ptr<NativeTray>(std::move(tray));
  }

 private:
  GRef<GDBusConnection> bus_;
};

}  // namespace

// Chooses the facility once, at start; a watcher that turns up later does not switch an XEmbed
// icon over.
std::unique_ptr<TrayFacility> make_tray_facility() {
  // A session bus that is absent or does not answer leaves the XEmbed icon.
  GError* error = nullptr;
  auto bus = GRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  // The reason for a missing bus is dropped: the only use of failure is the fallback below.
  g_clear_error(&error);
  if (!bus) return make_status_icon_facility();
  GVariantPtr owner(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  gboolean present = FALSE;
  // A failed or timed-out NameHasOwner call leaves present at FALSE and so also falls back.
  if (owner) g_variant_get(owner.get(), "(b)", &present);
  if (!present) return make_status_icon_facility();
  return std::make_unique<SniFacility>(std::move(bus));
}

}  // namespace kwenlo::gtk
