// The start-up benchmark's peer: the least a GTK 3 + WebKitGTK program does to show a page from
// a custom scheme. One window of the program's default size with one webview (engine settings
// as the program's: no hardware acceleration), the page's files answered from a folder with
// their media types, and the first load started before the main loop runs. It links GTK and
// WebKit only. At the first load-finished it prints "load-finished <monotonic ns>" and keeps
// running until it is killed, so that its memory can be read.
//   bare_webkit_window <folder>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace {

const char* media_type(std::string_view path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript";
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".ico")) return "image/vnd.microsoft.icon";
  return "application/octet-stream";
}

void answer(WebKitURISchemeRequest* request, gpointer folder) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* contents = nullptr;
  gsize size = 0;
  const std::string file = static_cast<const char*>(folder) + path;
  if (!g_file_get_contents(file.c_str(), &contents, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, size, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", media_type(path));
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_content_type(response, media_type(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer reported) {
  auto* done = static_cast<bool*>(reported);
  if (event != WEBKIT_LOAD_FINISHED || *done) return;
  *done = true;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("load-finished %lld\n",
              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_webkit_window <folder>\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "peer", answer, argv[1],
                                         nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  bool reported = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &reported);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "peer://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
