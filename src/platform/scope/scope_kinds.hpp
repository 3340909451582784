#pragma once
// The two kinds of scope entry that host services read from their scopes, and the tests they
// make with them. A value is an object with one member: `url` for a UrlScope, `path` for a
// PathScope; a value without it matches nothing.
#include <filesystem>
#include <optional>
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

// The safe form of `path` (see safe_path) when it matches an allow entry and no deny entry;
// none otherwise. Act on the path returned, not on the one given.
std::optional<std::filesystem::path> path_allowed(const shell::ScopeView<PathPattern>& scope,
                                                  const std::filesystem::path& path);

// The refusal texts; each ends with the address or path as the page gave it.
std::string forbidden_path_text(std::string_view path);     // file system
std::string url_not_allowed_text(std::string_view url);     // HTTP client
std::string open_url_refused_text(std::string_view url);    // opener
std::string open_path_refused_text(std::string_view path);  // opener

}  // namespace kwenlo::scope
