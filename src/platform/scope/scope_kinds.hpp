#pragma once
// The two kinds of scope entry that host services read from their scopes, the URL test made
// with them (paths are placed in their scope by placement.hpp), and the refusal texts. A value
// is an object with one member: `url` for a UrlScope, `path` for a PathScope; a value without
// it matches nothing.
#include <string>
#include <string_view>

#include "platform/scope/path_pattern.hpp"
#include "platform/scope/url_pattern.hpp"
#include "platform/shell/scope_view.hpp"

namespace kwenlo::scope {

struct UrlScope {
  using Entry = UrlPattern;
  Entry convert(const Json& value) const;
};

struct PathScope {
  std::string identifier;  // the application identifier, for "$APPCACHE" and its kind
  using Entry = PathPattern;
  Entry convert(const Json& value) const;
};

// Whether `url` matches an allow entry and no deny entry.
bool url_allowed(const shell::ScopeView<UrlPattern>& scope, std::string_view url);

// The refusal texts; each of the first four ends with the address or path as the page gave it.
std::string forbidden_path_text(std::string_view path);     // file system
std::string url_not_allowed_text(std::string_view url);     // HTTP client
std::string open_url_refused_text(std::string_view url);    // opener
std::string open_path_refused_text(std::string_view path);  // opener
// A path past the system's limit; refused before any work.
std::string path_too_long_text();

}  // namespace kwenlo::scope
