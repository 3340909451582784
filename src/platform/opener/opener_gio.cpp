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

Result<void> open_path(const std::filesystem::path& path) {
  std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(path.c_str()),
                                                         g_object_unref);
  std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(file.get()), g_free);
  return open_uri(uri.get());
}

}  // namespace kwenlo::opener
