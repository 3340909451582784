// URL parsing through GLib's RFC 3986 parser.
#include <glib.h>

#include <memory>

#include "platform/url/url.hpp"

namespace kwenlo {
namespace {

// Deleters that let unique_ptr release GLib's objects on every return path.
struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GFree {
  void operator()(char* text) const { g_free(text); }
};

// GLib's getters return null for an absent part, which becomes an empty string, so an absent query
// and an empty one look alike.
std::string text_of(const char* s) {
  return s != nullptr ? std::string(s) : std::string();
}

}  // namespace

Result<Url> url_parse(std::string_view text) {
  // g_uri_parse needs a NUL-terminated string, which a string_view need not be.
  const std::string owned(text);
  GError* raw_error = nullptr;
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(owned.c_str(), G_URI_FLAGS_NONE, &raw_error));
  std::unique_ptr<GError, ErrorFree> error(raw_error);
  if (!uri) return fail(error ? error->message : "invalid URL");
  // The text is GLib's rewriting of the parsed address, not the input as given.
  std::unique_ptr<char, GFree> normalised(g_uri_to_string(uri.get()));
  return Url{.text = text_of(normalised.get()),
             .scheme = text_of(g_uri_get_scheme(uri.get())),
             .host = text_of(g_uri_get_host(uri.get())),
             .path = text_of(g_uri_get_path(uri.get())),
             .query = text_of(g_uri_get_query(uri.get())),
             .fragment = text_of(g_uri_get_fragment(uri.get()))};
}

}  // namespace kwenlo
