/*
 * Builds a window's webview and loads its first address. `make_webview` creates the view with the
 * window's content manager and engine settings, labels it, installs the bridge, asset address,
 * page hooks and bytes answers, then connects the load and process-end signals. Those signals tell
 * the shell when a page is gone or finished, and reload after the page's process ends.
 * `load_app_url` turns a bare path into an address on the app's scheme.
 */
#include "platform/gtk/webview.hpp"

#include "platform/gtk/asset_address.hpp"
#include "platform/gtk/bridge.hpp"
#include "platform/gtk/channel_bytes.hpp"
#include "platform/gtk/page_hooks.hpp"
#include "platform/gtk/webkit_quirks.hpp"

namespace kwenlo::gtk {
namespace {

// Only commit and finish matter here; other load events are ignored.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& window = *static_cast<WebviewWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: the old page's listeners and service resources went with it.
    window.shell->page_gone(window);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    window.shell->load_finished(window);
  }
}

gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                   gpointer) {
  // A crashed or killed page process: start a new one with the same page.
  webkit_web_view_reload(view);
  // FALSE lets other handlers of this signal run as well.
  return FALSE;
}

}  // namespace

Result<void> make_webview(WebviewWindow& window, const shell::WindowConfig& config) {
  window.content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
  apply_engine_settings(settings.get(), config);
  auto* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                       webkit_web_context_get_default(), "user-content-manager",
                                       window.content.get(), "settings", settings.get(), nullptr));
  if (view == nullptr) return fail("could not create the webview");
  window.view = GRef<GtkWidget>::take(view);
  g_object_set_data_full(G_OBJECT(view), "kwenlo-label", g_strdup(window.label.c_str()), g_free);
  install_bridge(window);
  install_asset_address(window);
  install_page_hooks(window);
  install_bytes_answers(window);
  // Both signals get `&window`, so the window must outlive the view.
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
  return {};
}

void load_app_url(WebviewWindow& window, const std::string& url) {
  std::string address;
  // A full address is loaded unchanged; anything else is a path under the app scheme.
  if (url.find("://") != std::string::npos) {
    address = url;
  } else {
    // Leading slashes are dropped, so "/a/b.html" and "///a/b.html" both give
    // "<scheme>://localhost/a/b.html".
    std::string_view path(url);
    while (path.starts_with('/')) path.remove_prefix(1);
    address = window.shell->options().app_scheme + "://localhost/" + std::string(path);
  }
  webkit_web_view_load_uri(window.webview(), address.c_str());
}

}  // namespace kwenlo::gtk
