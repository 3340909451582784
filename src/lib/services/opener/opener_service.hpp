#pragma once
// The page's opener service: `open_url` opens an address and `open_path` a file or folder with
// the desktop's default handler, each after its scope test. Refusals: "Not allowed to open url "
// and "Not allowed to open path " followed by the text as the page gave it, and, where the
// scope allows it but opening would hand the user's files away or run code, a reason after it.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/fs/beneath.hpp"
#include "platform/shell/result.hpp"

namespace kwenlo::services::opener {

struct Launcher {
  std::function<Result<void>(const std::string& uri)> open_uri;
  // Starts the default handler of `content_type` with the file or folder.
  std::function<Result<void>(const std::filesystem::path& path, const std::string& content_type)>
      open_file;
};
// The desktop's default handlers (GIO).
Launcher desktop_launcher();

struct OpenerScopes {
  // Whether the address lies in the service's scope.
  std::function<bool(const std::string& url)> url_allowed;
  // Where the path lies in the command's scope (its refusal set to the command's), or the
  // refusal text.
  std::function<Result<kwenlo::fs::BeneathPath>(const std::string& path)> place_path;
};

// Blocking (the handler may take a moment to start): run it off the UI thread.
Result<Json> run_opener_command(std::string_view command, const Json& args,
                                const OpenerScopes& scopes, const Launcher& launcher);

}  // namespace kwenlo::services::opener
