#pragma once
// The `hotbundle` URI scheme: serves the files of the active downloaded bundle, looked up anew
// for every request, with nothing kept between requests. A file is answered open and handed to
// the engine in pieces as it reads them: neither the file's size nor the number of requests
// decides how much memory an answer holds, and nothing of a request runs on the UI thread.
#include <string_view>

#include "platform/shell/app.hpp"
#include "platform/shell/scheme.hpp"

namespace kwenlo::bundle {

// The answer for one address: 200 with "content-type" and the file, open for reading, 403 for a
// refused path (no file looked at), 404 when nothing is there (or no local data folder), 500
// when the file cannot be opened for reading (a folder, or anything but a regular file).
shell::SchemeResponse answer_hot_bundle_request(shell::App& app, std::string_view uri);

// The handler registered for the scheme: answers every request once, from a task of the
// application's runtime.
void serve_hot_bundle_request(shell::App& app, shell::SchemeRequest request,
                              shell::SchemeResponder responder);

}  // namespace kwenlo::bundle
