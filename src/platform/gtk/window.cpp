// Windows of the application: made from their configuration, with their events handed to the
// application's window-event handler on the UI thread.
#include <fmt/format.h>

#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/webview.hpp"

namespace kwenlo::gtk {
namespace {

// The pointer is the raw WebviewWindow that create_window connected to each window signal, while
// windows_ holds the owning pointer.
WebviewWindow& entry_of(gpointer data) {
  return *static_cast<WebviewWindow*>(data);
}

void raise_event(WebviewWindow& window, shell::WindowEventKind kind) {
  shell::WindowEvent event(kind);
  window.shell->handle_window_event(window, event);
}

// The handler can mark the event as close-prevented. TRUE then tells GTK the delete is handled, so
// the window stays open.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& window = entry_of(data);
  shell::WindowEvent event(shell::WindowEventKind::CloseRequested);
  window.shell->handle_window_event(window, event);
  return event.close_prevented() ? TRUE : FALSE;  // FALSE: GTK destroys the window
}

// Destroyed reaches the window-event handler first, and only then is the shell's window_destroyed
// called for the same entry.
void on_destroy(GtkWidget*, gpointer data) {
  auto& window = entry_of(data);
  raise_event(window, shell::WindowEventKind::Destroyed);
  window.shell->window_destroyed(window);
}

// Returning FALSE lets GTK's own handlers for the event run as well.
gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  raise_event(entry_of(data), shell::WindowEventKind::Focused);
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  raise_event(entry_of(data), shell::WindowEventKind::Unfocused);
  return FALSE;
}

// Size and position are compared with the cached values, so only a real change raises an event.
// For example, going from (10,10) 800x600 to (20,10) 800x600 raises Moved but not Resized.
// geometry_changed runs on every configure, changed or not.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto& window = entry_of(data);
  if (event->width != window.width || event->height != window.height) {
    window.width = event->width;
    window.height = event->height;
    raise_event(window, shell::WindowEventKind::Resized);
  }
  if (event->x != window.x || event->y != window.y) {
    window.x = event->x;
    window.y = event->y;
    raise_event(window, shell::WindowEventKind::Moved);
  }
  window.shell->geometry_changed(window);
  return FALSE;
}

// Maximise, fullscreen and similar state changes raise no window event; they only reach
// geometry_changed.
gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
  auto& window = entry_of(data);
  window.shell->geometry_changed(window);
  return FALSE;
}

// The pixels are 8-bit RGBA with alpha, packed without padding. The row stride is width*4, so a
// 32-pixel-wide icon has rows of 128 bytes. g_bytes_new copies the pixel data.
GRef<GdkPixbuf> pixbuf_of(const shell::RgbaImage& image) {
  GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
  return GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width) * 4));
}

// A missing minimum becomes 0 and a missing maximum becomes G_MAXSHORT. So max_width 800 alone
// limits the window to 800 by G_MAXSHORT. An explicit position needs both x and y; otherwise
// center, if set, applies.
void apply_geometry(GtkWindow* window, const shell::WindowConfig& config) {
  gtk_window_set_default_size(window, static_cast<int>(config.width),
                              static_cast<int>(config.height));
  GdkGeometry hints{};
  int mask = 0;
  if (config.min_width || config.min_height) {
    hints.min_width = static_cast<int>(config.min_width.value_or(0));
    hints.min_height = static_cast<int>(config.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    hints.max_width = static_cast<int>(config.max_width.value_or(G_MAXSHORT));
    hints.max_height = static_cast<int>(config.max_height.value_or(G_MAXSHORT));
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  }
  if (config.x && config.y) {
    gtk_window_move(window, static_cast<int>(*config.x), static_cast<int>(*config.y));
  } else if (config.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
}

}  // namespace

// A duplicate label fails before any widget is made or any setting is changed.
Result<void> GtkShell::create_window(const shell::WindowConfig& config) {
  if (window_entry(config.label) != nullptr) {
    return fail(fmt::format("a window with the label `{}` already exists", config.label));
  }
  // This sets the default icon for every window of the process, not just this one.
  if (context_.default_window_icon) {
    auto icon = pixbuf_of(*context_.default_window_icon);
    gtk_window_set_default_icon(icon.get());
  }
  if (config.theme) {
    // GTK keeps the preference per screen; the configuration has one window. Every set reloads
    // the whole theme, even to the value it has (tens of milliseconds at start): only a change
    // is set.
    GtkSettings* settings = gtk_settings_get_default();
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    const gboolean wanted = *config.theme == shell::Theme::Dark ? TRUE : FALSE;
    if (dark != wanted)
      g_object_set(settings, "gtk-application-prefer-dark-theme", wanted, nullptr);
  }

  auto entry = std::make_unique<WebviewWindow>();
  entry->shell = this;
  // Each window gets its own in-flight byte budget, sized from the shell options.
  entry->bytes_in_flight = shell::BytesInFlight(options_.call_bytes_in_flight);
  entry->label = config.label;
  entry->window = GRef<GtkWidget>::take(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = GTK_WINDOW(entry->window.get());
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focusable);
  gtk_window_set_focus_on_map(window, config.focus);
  apply_geometry(window, config);

  // Saved geometry is applied after apply_geometry, so it overrides the configured size and
  // position.
  if (window_memory_) window_memory_->restore(config.label, window);

  // On failure the entry is not yet in windows_ and no signals are connected.
  if (auto made = make_webview(*entry, config); !made) return made;
  gtk_container_add(GTK_CONTAINER(window), entry->view.get());

  // Moving the unique_ptr into windows_ moves ownership only, so this pointer stays valid for the
  // signal handlers and the calls below.
  WebviewWindow* raw = entry.get();
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), raw);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), raw);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), raw);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), raw);
  {
    // windows_ is changed only under windows_lock_.
    std::lock_guard guard(windows_lock_);
    windows_.emplace(config.label, std::move(entry));
  }

  load_app_url(*raw, config.url);
  // Maximise and fullscreen are requested before the window is shown.
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  // The view is always shown; the window itself appears only when visible is set.
  gtk_widget_show(raw->view.get());
  if (config.visible) gtk_widget_show(raw->window.get());
  return {};
}

}  // namespace kwenlo::gtk
