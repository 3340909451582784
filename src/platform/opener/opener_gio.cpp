/*
 * Starts the desktop's default handler through GIO. open_uri lets GIO choose the handler for the
 * address. open_file takes the handler of the content type the caller passes, not of the file's
 * current content, and launches it with that one file. Either function turns a GIO error into the
 * failure text.
 */
#include <gio/gio.h>

#include <memory>

#include "platform/opener/opener.hpp"

namespace kwenlo::opener {
namespace {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

Result<void> open_uri(const std::string& uri) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    return fail(error ? error->message : "the address could not be opened");
  }
  return {};
}

Result<void> open_file(const std::filesystem::path& path, const std::string& content_type) {
  std::unique_ptr<GAppInfo, decltype(&g_object_unref)> app(
      g_app_info_get_default_for_type(content_type.c_str(), FALSE), g_object_unref);
  if (!app) return fail("No application is registered as handling this file");
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()),
                                                         g_object_unref);
  // A one-node list on the stack: the launch reads the file from it, and nothing in the list needs
  // freeing.
  GList files{file.get(), nullptr, nullptr};
  GError* raw = nullptr;
  if (!g_app_info_launch(app.get(), &files, nullptr, &raw)) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    return fail(error ? error->message : "the file could not be opened");
  }
  return {};
}

}  // namespace kwenlo::opener
