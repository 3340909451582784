#pragma once
// The `hotbundle` URI scheme: serves the files of the active downloaded bundle, read whole
// for every request, with nothing kept between requests.
#include <string_view>

#include "platform/shell/app.hpp"
#include "platform/shell/scheme.hpp"

namespace kwenlo::bundle {

// The answer for one address: 200 with "content-type" and the whole file, 403 for a refused
// path (no file looked at), 404 when nothing is there (or no local data folder), 500 when the
// file cannot be read (a folder, or anything but a regular file).
shell::SchemeResponse answer_hot_bundle_request(shell::App& app, std::string_view uri);

// The handler registered for the scheme: answers every request once, before returning.
void serve_hot_bundle_request(shell::App& app, shell::SchemeRequest request,
                              shell::SchemeResponder responder);

}  // namespace kwenlo::bundle
