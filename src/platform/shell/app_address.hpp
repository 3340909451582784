#pragma once
// The shell's request handler for its own app address ("<scheme>://localhost/…"): resolves the
// request against the asset provider and prepares HTML answers with the security policy.
#include <string_view>

#include "platform/shell/context.hpp"
#include "platform/shell/scheme.hpp"

namespace kwenlo::shell {

// Texts a page puts where the shell is to write a fresh nonce of the script-src or style-src
// directive (as the value of a `nonce` attribute).
inline constexpr std::string_view kScriptNoncePlaceholder = "KWENLO_SCRIPT_NONCE";
inline constexpr std::string_view kStyleNoncePlaceholder = "KWENLO_STYLE_NONCE";

// `scheme` is the app address's scheme word; `uri` the whole request address. Every request
// is answered: paths that name no file get "/index.html" (404 only if the table lacks it).
// HTML answers carry the configured policy, extended by fresh nonces and the script hashes,
// in a "Content-Security-Policy" header; every answer has a "Content-Type".
SchemeResponse answer_app_request(const AppContext& context, std::string_view scheme,
                                  std::string_view uri);

}  // namespace kwenlo::shell
