#pragma once
// Opening an address or a file with the desktop's default handler for it, through GIO: the
// handler's desktop entry is started with the address as one argument, never through a shell
// and never with a command line made from the address. Blocking: call it off the UI thread.
#include <filesystem>
#include <string>

#include "platform/base/result.hpp"

namespace kwenlo::opener {

// Failure: GIO's text, e.g. "No application is registered as handling this file".
Result<void> open_uri(const std::string& uri);
Result<void> open_path(const std::filesystem::path& path);

}  // namespace kwenlo::opener
