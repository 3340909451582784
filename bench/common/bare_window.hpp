#pragma once
// The bare GTK3 + WebKitGTK window that the benchmarks' peers run their pages in: a window of
// the program's size with one web view (software rendering, as the program's), showing `uri`,
// its main loop run until the peer quits it or `seconds` are up.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace kwenlo::bench {

// `content`: the view's user content manager, or null for none of its own.
inline void run_bare_window(const char* uri, WebKitUserContentManager* content,
                            unsigned seconds = 300) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view =
      content != nullptr
          ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                    "settings", settings, nullptr))
          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_timeout_add_seconds(
      seconds,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
}

}  // namespace kwenlo::bench
