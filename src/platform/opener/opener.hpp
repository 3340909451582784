#pragma once
// Opening an address or a file with the desktop's default handler for it, through GIO: the
// handler's desktop entry is started with the address or file as one argument, never through a
// shell and never with a command line made from it. Blocking: call it off the UI thread.
#include <filesystem>
#include <string>

#include "platform/base/result.hpp"

namespace kwenlo::opener {

// Failure: GIO's text, e.g. "No application is registered as handling this file".
Result<void> open_uri(const std::string& uri);
// Starts the default handler of `content_type` (as examined beforehand, see file_look.hpp) with
// the file or folder at `path`: a file changed after it was examined still goes to that
// handler, not to one its new content would choose. No handler: "No application is registered
// as handling this file".
Result<void> open_file(const std::filesystem::path& path, const std::string& content_type);

}  // namespace kwenlo::opener
