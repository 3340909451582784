// URL parsing through GLib's RFC 3986 parser.
#include <glib.h>

#include "platform/url/url.hpp"

namespace kwenlo {

Result<Url> url_parse(std::string_view text) {
  std::string owned(text);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(owned.c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    std::string message = error != nullptr ? error->message : "invalid URL";
    g_clear_error(&error);
    return fail(message);
  }
  auto text_of = [](const char* s) { return s != nullptr ? std::string(s) : std::string(); };
  char* normalised = g_uri_to_string(uri);
  Url url{.text = text_of(normalised),
          .scheme = text_of(g_uri_get_scheme(uri)),
          .host = text_of(g_uri_get_host(uri)),
          .path = text_of(g_uri_get_path(uri)),
          .query = text_of(g_uri_get_query(uri)),
          .fragment = text_of(g_uri_get_fragment(uri))};
  g_free(normalised);
  g_uri_unref(uri);
  return url;
}

}  // namespace kwenlo
