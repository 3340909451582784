/*
 * Cuts a scheme address down to its path, then splits that into names of a file under the active
 * bundle, refusing paths that could climb out of it or name a drive.
 */
#include "lib/bundle/hot_bundle_path.hpp"

#include "lib/bundle/bundle_dirs.hpp"

namespace kwenlo::bundle {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

std::string_view request_path(std::string_view uri) {
  std::string_view rest = uri;
  if (std::size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
    rest.remove_prefix(std::min(rest.find_first_of("/?#"), rest.size()));
  } else if (std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    rest.remove_prefix(colon + 1);
  }
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  return path.empty() ? std::string_view("/") : path;
}

std::optional<std::vector<std::string_view>> bundle_file_names(std::string_view path) {
  std::string_view rest = path.substr(std::min(path.find_first_not_of('/'), path.size()));
  if (rest.empty()) return std::vector<std::string_view>{kBundleIndexFile};
  if (rest.front() == '\\') return std::nullopt;
  std::vector<std::string_view> names;
  // first marks the name right after the leading "/"s, the only place a "." is refused. Example:
  // "/a\./b/" gives {"a","b"}, while "/./b" gives none.
  bool first = true;
  while (true) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    std::string_view name = rest.substr(0, end);
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return std::nullopt;
    if (name == "..") return std::nullopt;
    if (name == "." && first) return std::nullopt;
    if (!name.empty() && name != ".") names.push_back(name);
    first = false;
    if (end == rest.size()) break;
    rest.remove_prefix(end + 1);
  }
  return names;
}

}  // namespace kwenlo::bundle
