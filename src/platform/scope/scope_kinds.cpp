/*
 * Turns scope values from JSON into URL and path patterns and formats the refusal texts that
 * services return. A value that is not an object with a string under the expected member becomes
 * an empty pattern. url_allowed gives the scope view a test that runs each pattern's own match.
 */
#include "platform/scope/scope_kinds.hpp"

#include <fmt/format.h>

#include <climits>

namespace kwenlo::scope {
namespace {

// The text of a value's one member, or a pattern that matches nothing.
std::string member(const Json& value, const char* name) {
  // Membership is checked before indexing, so a non-object value or a missing member is never
  // read. For a URL entry the empty text has no scheme, so its pattern stays unusable.
  if (!value.is_object() || !value.contains(name) || !value[name].is_string()) return {};
  return value[name].get<std::string>();
}

}  // namespace

UrlPattern UrlScope::convert(const Json& value) const {
  return UrlPattern(member(value, "url"));
}

PathPattern PathScope::convert(const Json& value) const {
  return PathPattern(member(value, "path"), identifier);
}

bool url_allowed(const shell::ScopeView<UrlPattern>& scope, std::string_view url) {
  return scope.allows([url](const UrlPattern& pattern) { return pattern.matches(url); });
}

std::string forbidden_path_text(std::string_view path) {
  return fmt::format("forbidden path: {}", path);
}

std::string url_not_allowed_text(std::string_view url) {
  return fmt::format("url not allowed on the configured scope: {}", url);
}

std::string open_url_refused_text(std::string_view url) {
  return fmt::format("Not allowed to open url {}", url);
}

std::string open_path_refused_text(std::string_view path) {
  return fmt::format("Not allowed to open path {}", path);
}

std::string path_too_long_text() {
  // PATH_MAX counts the closing NUL, so a path may hold one byte fewer, in line with path_too_long
  // refusing any size of PATH_MAX or more.
  return fmt::format("path too long: a path may hold at most {} bytes", PATH_MAX - 1);
}

}  // namespace kwenlo::scope
