/*
 * Parses a URL pattern once into scheme, host-label globs, port and path glob, then tests page
 * addresses against those parts. The constructor sets usable_ only once it has read the pattern to
 * the end, so any early return leaves a pattern that matches nothing. matches parses each address
 * with GLib's GUri and compares the scheme in lower case. It then takes any rest, matches the
 * opaque text, or compares host label by label, then port, then path.
 */
#include "platform/scope/url_pattern.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

#include <glib.h>

namespace kwenlo::scope {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Empty labels are kept: "a..b" gives three labels with an empty middle one, and a trailing dot
// gives an empty last label. The constructor refuses such a host and matches rejects it.
std::vector<std::string_view> split_labels(std::string_view host) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  while (true) {
    const auto dot = host.find('.', start);
    labels.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return labels;
}

bool valid_scheme(std::string_view scheme) {
  return !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
         std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '+' || c == '-' || c == '.';
         });
}

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

}  // namespace

UrlPattern::UrlPattern(std::string_view pattern) : text_(pattern) {
  const auto colon = pattern.find(':');
  if (colon == std::string_view::npos || !valid_scheme(pattern.substr(0, colon))) return;
  scheme_ = lower(pattern.substr(0, colon));
  std::string_view rest = pattern.substr(colon + 1);
  if (!rest.starts_with("//")) {
    if (rest == "*") {
      any_rest_ = true;
    } else {
      opaque_.emplace(rest);
    }
    usable_ = true;
    return;
  }
  rest.remove_prefix(2);
  if (rest == "*") {
    any_rest_ = true;
    usable_ = true;
    return;
  }
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  // Userinfo in a pattern's authority leaves the pattern unusable.
  if (authority.find('@') != std::string_view::npos) return;
  std::string_view host = authority;
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return;
    const std::string_view after = host.substr(close + 1);
    // For "[::1]:8080" the host becomes "::1" and the remaining authority ":8080"; colons inside
    // the brackets stay part of the host.
    host = host.substr(1, close - 1);
    authority = after;
  } else {
    // rfind takes the last colon, so "host:8080" splits into "host" and ":8080", and a bare "host"
    // leaves the authority empty.
    const auto port_colon = host.rfind(':');
    authority = port_colon == std::string_view::npos ? "" : host.substr(port_colon);
    host = host.substr(0, port_colon);
  }
  if (!authority.empty()) {
    // What follows the host: ":" and a port number, or ":*" for any port.
    if (!authority.starts_with(':')) return;
    const std::string_view digits = authority.substr(1);
    if (digits != "*") {
      int port = 0;
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      // An empty text fails from_chars, trailing text such as "80x" fails the end check, and "-1"
      // or "70000" fails the range check.
      if (error != std::errc() || end != digits.data() + digits.size() || port < 0 ||
          port > 65535) {
        return;
      }
      port_ = port;
    }
  }
  if (host.empty()) return;
  const std::string host_text = lower(host);
  for (std::string_view label : split_labels(host_text)) {
    if (label.empty()) return;
    host_labels_.emplace_back(label);
  }
  path_.emplace(path.empty() ? std::string_view("/") : path);
  usable_ = true;
}

bool UrlPattern::matches(std::string_view url) const {
  if (!usable_) return false;
  // Parsed here rather than through Url: the port and whether there is an authority count.
  const std::string owned(url);
  if (owned.find('\0') != std::string::npos) return false;
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(owned.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri.get());
  if (scheme == nullptr || lower(scheme) != scheme_) return false;
  if (any_rest_) return true;
  if (opaque_) {
    // The address after "scheme:", as written.
    return opaque_->matches(std::string_view(owned).substr(owned.find(':') + 1));
  }
  const char* host_text = g_uri_get_host(uri.get());
  if (host_text == nullptr || *host_text == '\0') return false;
  const std::string host = lower(host_text);
  const auto labels = split_labels(host);
  if (labels.size() != host_labels_.size()) return false;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i].empty() || !host_labels_[i].matches(labels[i])) return false;
  }
  if (port_) {
    const int given = g_uri_get_port(uri.get());
    if ((given >= 0 ? given : default_port(scheme_)) != *port_) return false;
  }
  const std::string_view path = g_uri_get_path(uri.get());
  return path_->matches(path.empty() ? std::string_view("/") : path);
}

}  // namespace kwenlo::scope
