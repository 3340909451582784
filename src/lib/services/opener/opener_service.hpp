#pragma once
// The page's opener service: `open_url` opens an address and `open_path` a file with the
// desktop's default handler, each after its scope test. Refusals: "Not allowed to open url "
// and "Not allowed to open path " followed by the text as the page gave it.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/shell/result.hpp"

namespace kwenlo::services::opener {

struct Launcher {
  std::function<Result<void>(const std::string& uri)> open_uri;
  std::function<Result<void>(const std::filesystem::path& path)> open_path;
};
// The desktop's default handlers (GIO).
Launcher desktop_launcher();

struct OpenerScopes {
  // Whether the address lies in the service's scope.
  std::function<bool(const std::string& url)> url_allowed;
  // The path to open, when it lies in the command's scope; none otherwise.
  std::function<std::optional<std::filesystem::path>(const std::string& path)> path_allowed;
};

// Blocking (the handler may take a moment to start): run it off the UI thread.
Result<Json> run_opener_command(std::string_view command, const Json& args,
                                const OpenerScopes& scopes, const Launcher& launcher);

}  // namespace kwenlo::services::opener
