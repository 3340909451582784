// The XEmbed system-tray icon (GtkStatusIcon). Deprecated in GTK 3, but on these desktops it
// is the facility that reports a left-button release and opens a menu on the right button;
// the indicator library reports no left click at all.
#include <gtk/gtk.h>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/tray_facility.hpp"

namespace kwenlo::gtk {
namespace {

// Maps the X button numbers 1, 2 and 3 to left, middle and right. Any other button yields nullopt,
// and the handlers ignore its events.
std::optional<shell::MouseButton> button_of(guint button) {
  switch (button) {
    case 1:
      return shell::MouseButton::Left;
    case 2:
      return shell::MouseButton::Middle;
    case 3:
      return shell::MouseButton::Right;
    default:
      return std::nullopt;
  }
}

// The pixels are read as 8-bit RGBA with alpha and a row stride of width × 4, so the image must be
// tightly packed; init checks its size first.
GRef<GdkPixbuf> pixbuf_of(const shell::RgbaImage& image) {
  // Copied: the pixbuf must not depend on the lifetime of the caller's pixels.
  GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
  return GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width) * 4));
}

// One XEmbed icon and its menu. Press and release events become icon events; the right button
// reaches popup through "popup-menu", and a left release also opens the menu when
// menu_on_left_click_ is set. Menu entries report choices through on_item and on_quit_item.
class StatusIconTray final : public NativeTray {
 public:
  StatusIconTray(const shell::TrayBuilder& builder, TrayCallbacks callbacks)
      : callbacks_(std::move(callbacks)), menu_on_left_click_(builder.menu_on_left_click) {}

  // Handlers are cut before the icon reference goes, so an event still queued cannot call into a
  // destroyed object. Destroying the menu also takes down its items and their handlers.
  ~StatusIconTray() override {
    if (icon_) g_signal_handlers_disconnect_by_data(icon_.get(), this);
    if (menu_) gtk_widget_destroy(menu_.get());
  }

  // The menu is built and the handlers connected before the icon is made visible, so no event can
  // arrive before the tray is ready.
  Result<void> init(const shell::TrayBuilder& builder) {
    if (builder.icon) {
      if (builder.icon->rgba.size() !=
          static_cast<std::size_t>(builder.icon->width) * builder.icon->height * 4) {
        return fail("the tray image does not hold width × height RGBA pixels");
      }
      auto pixbuf = pixbuf_of(*builder.icon);
      icon_ = GRef<GtkStatusIcon>::adopt(gtk_status_icon_new_from_pixbuf(pixbuf.get()));
    } else {
      icon_ = GRef<GtkStatusIcon>::adopt(gtk_status_icon_new());
    }
    if (!icon_) return fail("could not create the tray icon");
    // The title names the icon to tray hosts. No name (X class) is set: GTK sets it by taking
    // the icon's window down and making it anew, and the tray host's map of the new window
    // then reaches GDK unbalanced, which prints a Gdk-CRITICAL on every start. The icon keeps
    // the program's own class instead.
    gtk_status_icon_set_title(icon_.get(), builder.id.c_str());
    if (builder.tooltip) gtk_status_icon_set_tooltip_text(icon_.get(), builder.tooltip->c_str());
    if (builder.menu) {
      if (auto made = set_menu(*builder.menu); !made) return made;
    }
    g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(on_release), this);
    g_signal_connect(icon_.get(), "popup-menu", G_CALLBACK(on_popup_menu), this);
    gtk_status_icon_set_visible(icon_.get(), TRUE);
    return {};
  }

  Result<void> set_tooltip(const std::string& tooltip) override {
    gtk_status_icon_set_tooltip_text(icon_.get(), tooltip.c_str());
    return {};
  }

  // A new menu widget replaces the old one whole; show_all makes its items visible for when it is
  // popped up.
  Result<void> set_menu(const shell::Menu& menu) override {
    auto widget = GRef<GtkWidget>::take(gtk_menu_new());
    for (const auto& entry : menu.entries) {
      GtkWidget* item = std::visit([&](const auto& e) { return make_item(e); }, entry);
      gtk_menu_shell_append(GTK_MENU_SHELL(widget.get()), item);
    }
    gtk_widget_show_all(widget.get());
    if (menu_) retire(std::move(menu_));
    menu_ = std::move(widget);
    return {};
  }

  // nullopt while no tray host embeds the icon, or when GTK cannot tell its area.
  std::optional<ScreenRect> icon_geometry() const override {
    GdkRectangle area{};
    if (!gtk_status_icon_is_embedded(icon_.get()) ||
        !gtk_status_icon_get_geometry(icon_.get(), nullptr, &area, nullptr)) {
      return std::nullopt;
    }
    return ScreenRect{area.x, area.y, area.width, area.height};
  }

  bool menu_shown() const override { return menu_ && gtk_widget_get_mapped(menu_.get()) != FALSE; }

  // The first visible menu item whose label equals text exactly wins; separators are skipped.
  // Screen position is the toplevel's origin plus the item's offset in it; e.g. origin (1200, 30)
  // and offset (0, 48) with a 160×24 allocation give {1200, 78, 160, 24}.
  std::optional<ScreenRect> menu_item_geometry(const std::string& text) const override {
    if (!menu_shown()) return std::nullopt;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_.get()));
    std::optional<ScreenRect> found;
    for (GList* node = children; node != nullptr && !found; node = node->next) {
      auto* item = GTK_WIDGET(node->data);
      if (!GTK_IS_MENU_ITEM(item) || GTK_IS_SEPARATOR_MENU_ITEM(item)) continue;
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
      if (label == nullptr || text != label) continue;
      GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(item));
      int origin_x = 0;
      int origin_y = 0;
      gdk_window_get_origin(window, &origin_x, &origin_y);
      int x = 0;
      int y = 0;
      gtk_widget_translate_coordinates(item, gtk_widget_get_toplevel(item), 0, 0, &x, &y);
      GtkAllocation allocation{};
      gtk_widget_get_allocation(item, &allocation);
      found = ScreenRect{origin_x + x, origin_y + y, allocation.width, allocation.height};
    }
    // gtk_container_get_children returns a new list of borrowed pointers, so only the list is
    // freed.
    g_list_free(children);
    return found;
  }

 private:
  // The id string is owned by the item and freed with it; on_item reads it back when the item is
  // activated.
  GtkWidget* make_item(const shell::MenuItem& entry) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    auto* id = g_strdup(entry.id.c_str());
    g_object_set_data_full(G_OBJECT(item), "kwenlo-item-id", id, g_free);
    g_signal_connect(item, "activate", G_CALLBACK(on_item), this);
    return item;
  }
  GtkWidget* make_item(const shell::MenuSeparator&) { return gtk_separator_menu_item_new(); }
  // The quit item carries no id and is never made insensitive.
  GtkWidget* make_item(const shell::MenuQuitItem& entry) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    g_signal_connect(item, "activate", G_CALLBACK(on_quit_item), this);
    return item;
  }

  // The old menu may be the one whose item is being activated right now (a menu choice that
  // rewrites the menu): destroy it once that signal has returned.
  static void retire(GRef<GtkWidget> menu) {
    // Popped down first so the old menu does not stay on screen until idle time.
    gtk_menu_popdown(GTK_MENU(menu.get()));
    auto held = std::make_unique<GRef<GtkWidget>>(std::move(menu));
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<GRef<GtkWidget>> owned(static_cast<GRef<GtkWidget>*>(data));
          gtk_widget_destroy(owned->get());
          return G_SOURCE_REMOVE;
        },
        held.release());  // owned by the idle callback from here on
  }

  // Positioned against the icon by gtk_status_icon_position_menu. The button and event time let
  // GTK take the grab for the click that opened the menu.
  void popup(guint button, guint32 time) {
    if (!menu_) return;
    gtk_menu_popup(GTK_MENU(menu_.get()), nullptr, nullptr, gtk_status_icon_position_menu,
                   icon_.get(), button, time);
  }

  void report(const shell::TrayIconEvent& event) {
    if (callbacks_.on_icon_event) callbacks_.on_icon_event(event);
  }

  // On a double click GDK delivers two ordinary presses and then a 2BUTTON_PRESS, so callers see
  // two Pressed events followed by a TrayDoubleClick.
  static gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    auto button = button_of(event->button);
    if (!button) return FALSE;
    if (event->type == GDK_2BUTTON_PRESS) {
      self->report(shell::TrayDoubleClick{*button});
    } else if (event->type == GDK_BUTTON_PRESS) {
      self->report(shell::TrayClick{*button, shell::ButtonState::Pressed});
    }
    return FALSE;  // lets the icon go on to "popup-menu" for the right button
  }

  // The release is reported before the menu opens, so callers see it even when the left click pops
  // up the menu.
  static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    auto button = button_of(event->button);
    if (!button) return FALSE;
    self->report(shell::TrayClick{*button, shell::ButtonState::Released});
    if (*button == shell::MouseButton::Left && self->menu_on_left_click_) {
      self->popup(event->button, event->time);
    }
    return FALSE;
  }

  static void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer data) {
    static_cast<StatusIconTray*>(data)->popup(button, time);
  }

  static void on_item(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "kwenlo-item-id"));
    if (self->callbacks_.on_menu_event) self->callbacks_.on_menu_event(text_of(id));
  }

  static void on_quit_item(GtkMenuItem*, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    if (self->callbacks_.on_quit) self->callbacks_.on_quit();
  }

  TrayCallbacks callbacks_;
  bool menu_on_left_click_;
  GRef<GtkStatusIcon> icon_;
  GRef<GtkWidget> menu_;
};

// Needs no shared state: each tray creates its own GtkStatusIcon.
class StatusIconFacility final : public TrayFacility {
 public:
  Result<std::unique_ptr<NativeTray>> create(const shell::TrayBuilder& builder,
                                             TrayCallbacks callbacks) override {
    auto tray = std::make_unique<StatusIconTray>(builder, std::move(callbacks));
    if (auto made = tray->init(builder); !made) return fail(made.error());
    return std::unique_ptr<NativeTray>(std::move(tray));
  }
};

}  // namespace

// Also the fallback that make_tray_facility returns when no session bus or watcher is found.
std::unique_ptr<TrayFacility> make_status_icon_facility() {
  return std::make_unique<StatusIconFacility>();
}

}  // namespace kwenlo::gtk
