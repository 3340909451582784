/*
 * Decides which request methods and header names a page may not send, comparing names without
 * regard to ASCII case. `forbidden_header` first checks a fixed list of names and the `Proxy-` and
 * `Sec-` prefixes. For the three method-override headers it then splits the value on commas and
 * asks `forbidden_method` about each trimmed piece.
 */
#include "lib/services/net_common/forbidden_request.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <string>

namespace kwenlo::services {
namespace {

// Lengths are compared first, so the case-folding comparison covers exactly the bytes of both
// views, and "host" matches "Host" while "Hosts" does not.
bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && same(text.substr(0, prefix.size()), prefix);
}

// Only spaces and tabs are stripped, so " trace\t" becomes "trace" but other whitespace stays.
std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

bool forbidden_method(std::string_view method) {
  return same(method, "CONNECT") || same(method, "TRACE") || same(method, "TRACK");
}

bool forbidden_header(std::string_view name, std::string_view value) {
  static constexpr std::array<std::string_view, 21> kNames{
      "Accept-Charset", "Accept-Encoding", "Access-Control-Request-Headers",
      "Access-Control-Request-Method", "Connection", "Content-Length", "Cookie", "Cookie2", "Date",
      "DNT", "Expect", "Host", "Keep-Alive", "Origin", "Referer", "Set-Cookie", "TE", "Trailer",
      "Transfer-Encoding", "Upgrade", "Via"};
  if (std::any_of(kNames.begin(), kNames.end(), [&](std::string_view n) { return same(n, name); }) ||
      starts_with(name, "Proxy-") || starts_with(name, "Sec-")) {
    return true;
  }
  if (same(name, "X-HTTP-Method") || same(name, "X-HTTP-Method-Override") ||
      same(name, "X-Method-Override")) {
    // A list of methods: forbidden when any of them is.
    for (std::size_t start = 0; start <= value.size();) {
      // `find` gives npos once no comma is left, and `min` clamps it to the size so the last piece
      // runs to the end. The loop runs while `start <= size`, so an empty value is checked once as
      // an empty piece, and `start` passes the size after the last piece. Example: "GET, trace"
      // yields "GET", then "trace", which is forbidden.
      const std::size_t comma = std::min(value.find(',', start), value.size());
      if (forbidden_method(trimmed(value.substr(start, comma - start)))) return true;
      start = comma + 1;
    }
  }
  return false;
}

}  // namespace kwenlo::services
