/*
 * Opens a 1280×800 window whose web view uses the given content manager and software rendering,
 * loads `uri`, and blocks in GTK's main loop until something calls gtk_main_quit or the timeout
 * does so after `seconds`.
 */
#include "bare_page.hpp"

namespace kwenlo::bench {

void run_bare_page(WebKitUserContentManager* content, const char* uri, unsigned seconds) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  WebKitSettings* settings = webkit_settings_new();
  // As the program's own view: software rendering only (see the notes on the engine).
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                            "settings", settings, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_timeout_add_seconds(
      seconds,
      [](gpointer) -> gboolean {
        gtk_main_quit();
        // G_SOURCE_REMOVE makes the timeout fire only once.
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
}

}  // namespace kwenlo::bench
