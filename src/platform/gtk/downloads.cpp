#include "platform/gtk/downloads.hpp"

namespace kwenlo::gtk {
namespace {

gboolean on_decide_destination(WebKitDownload* download, gchar*, gpointer) {
  // Not reached once cancelled; should it be, no destination is chosen here or by the engine.
  webkit_download_cancel(download);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  webkit_download_cancel(download);
}

}  // namespace

gulong refuse_downloads(WebKitWebContext* context) {
  return g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace kwenlo::gtk
