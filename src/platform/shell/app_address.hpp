#pragma once
// The shell's request handler for its own app address ("<scheme>://localhost/…"): resolves the
// request against the asset provider and prepares HTML answers with the security policy.
#include <string_view>

#include "platform/shell/context.hpp"
#include "platform/shell/scheme.hpp"

namespace kwenlo::shell {

// `scheme` is the app address's scheme word; `uri` the whole request address.
SchemeResponse answer_app_request(const AppContext& context, std::string_view scheme,
                                  std::string_view uri);

}  // namespace kwenlo::shell
