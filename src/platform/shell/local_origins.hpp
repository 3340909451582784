#pragma once
// Which addresses are local: those on one of the shell's own origins ("<scheme>://localhost"),
// followed by nothing, a path, a query or a fragment. Header-only, because the web process's
// extension applies the same rule without the rest of the platform.
#include <string>
#include <string_view>
#include <vector>

namespace kwenlo::shell {

inline bool address_in_origins(const std::vector<std::string>& origins, std::string_view uri) {
  for (const auto& origin : origins) {
    if (uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/' ||
                                    uri[origin.size()] == '?' || uri[origin.size()] == '#')) {
      return true;
    }
  }
  return false;
}

}  // namespace kwenlo::shell
