#pragma once
// Which frames are their local page's own: a frame whose origin is local (an opaque origin,
// which a sandboxed frame has whatever its address, is not) inside frames whose origins are all
// local too (a local address framed by a remote page is not the local page's). Its address
// alone does not say so. Only such frames get the bridge, the extension's functions and the
// start of the asset addresses.
//
// The rule is script text, run where the page cannot change what it reads: in a world of the
// host's own, or in a fresh window before the page's first script. Header-only, because the
// web process's extension applies it without the rest of the platform.
#include <cstdio>
#include <string>
#include <vector>

namespace kwenlo::shell {

// An expression that is true in a frame that is its local page's own; `origins` are the local
// origins ("<scheme>://localhost").
inline std::string own_frame_test(const std::vector<std::string>& origins) {
  std::string list = "[";
  for (const auto& origin : origins) {
    // Written as escapes, whatever the names hold.
    list += '"';
    for (const unsigned char c : origin) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      list += escaped;
    }
    list += "\",";
  }
  list += "]";
  return "((o) => o.includes(self.origin) && location.ancestorOrigins !== undefined && "
         "Array.prototype.every.call(location.ancestorOrigins, (a) => o.includes(a)))(" +
         list + ")";
}

}  // namespace kwenlo::shell
