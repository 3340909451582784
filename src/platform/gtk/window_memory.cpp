#include "platform/gtk/window_memory.hpp"

#include <cstdio>
#include <vector>

namespace kwenlo::gtk {
namespace {

// Moves and resizes come in bursts while the user drags; the file is written once the burst
// has been quiet this long.
constexpr guint kSettleMs = 400;

std::vector<window_state::Rect> monitors_of(GtkWindow* window) {
  std::vector<window_state::Rect> result;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    result.push_back({area.x, area.y, area.width, area.height});
  }
  return result;
}

// Maximises a window once it is on screen. A window maximised before it is mapped is placed by
// some window managers (xfwm4) by its maximised frame, and its restored position then comes
// back a border's width off on every start; mapped first at its saved place, it keeps it.
gboolean maximize_when_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(maximize_when_mapped),
                                       nullptr);
  gtk_window_maximize(GTK_WINDOW(widget));
  return FALSE;
}

}  // namespace

WindowMemory::WindowMemory(window_state::Settings settings, std::filesystem::path file)
    : settings_(std::move(settings)), file_(std::move(file)), windows_(window_state::load(file_)) {}

WindowMemory::~WindowMemory() {
  if (timer_ != 0) g_source_remove(timer_);
}

void WindowMemory::restore(const std::string& label, GtkWindow* window) {
  auto found = windows_.find(label);
  if (found == windows_.end()) return;
  const auto monitors = monitors_of(window);
  const auto place = window_state::placement(found->second, settings_.kinds, monitors);
  if (place.size) gtk_window_set_default_size(window, place.size->first, place.size->second);
  if (place.position) {
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    gtk_window_move(window, place.position->first, place.position->second);
  }
  if (place.maximize) {
    g_signal_connect(window, "map-event", G_CALLBACK(maximize_when_mapped), nullptr);
  }
}

void WindowMemory::observe(const std::string& label, GtkWindow* window) {
  // Read when the burst has settled: GTK may not have taken in the last configure yet.
  pending_[label] = window;
  schedule();
}

bool WindowMemory::capture(const std::string& label, GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  GdkWindow* native = gtk_widget_get_window(widget);
  // A hidden window keeps the geometry it had when it was last shown.
  if (native == nullptr || !gtk_widget_get_mapped(widget)) return false;
  const GdkWindowState state = gdk_window_get_state(native);
  const bool maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  const bool abnormal = (state & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED)) != 0;
  auto& saved = windows_[label];
  window_state::Observed observed;
  observed.maximized = maximized;
  if (maximized || abnormal) {
    // Keep the normal geometry from before; only the maximised flag may change.
    observed.normal = {saved.x.value_or(0), saved.y.value_or(0), saved.width.value_or(0),
                       saved.height.value_or(0)};
  } else {
    gtk_window_get_position(window, &observed.normal.x, &observed.normal.y);
    gtk_window_get_size(window, &observed.normal.width, &observed.normal.height);
  }
  auto updated = window_state::record(observed, settings_.kinds);
  if (abnormal) updated.maximized = saved.maximized;
  if (updated == saved) return false;
  saved = updated;
  return true;
}

void WindowMemory::schedule() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = g_timeout_add(
      kSettleMs,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<WindowMemory*>(data);
        self->timer_ = 0;
        self->flush();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowMemory::flush() {
  if (timer_ != 0) {
    g_source_remove(timer_);
    timer_ = 0;
  }
  bool changed = false;
  for (const auto& [label, window] : pending_) changed = capture(label, window) || changed;
  pending_.clear();
  if (!changed) return;
  if (auto stored = window_state::store(file_, windows_); !stored) {
    std::fprintf(stderr, "[window-state] could not save %s: %s\n", file_.c_str(),
                 stored.error().c_str());
  }
}

}  // namespace kwenlo::gtk
