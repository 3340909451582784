#pragma once
// The asset protocol: local files for the local page, at "asset://localhost/" followed by the
// file's absolute path with every special character percent-encoded (what the page's
// `encodeURIComponent(path)` makes). A file is served only when its path, in its safe form,
// matches the configured asset scope; only a local page gets anything, and only local origins
// get a CORS grant, so that a remote page or frame can neither load nor read a local file.
#include <string>
#include <vector>

#include "platform/scope/path_pattern.hpp"
#include "platform/shell/scheme.hpp"

namespace kwenlo::shell {

inline constexpr char kAssetScheme[] = "asset";

class AssetProtocol {
 public:
  // `scope`: the allowed path patterns; `local_origins`: "scheme://localhost" of the local pages.
  AssetProtocol(const std::vector<std::string>& scope, std::string_view identifier,
                std::vector<std::string> local_origins);

  // Answers one request. `page_is_local` says whether the page of the asking webview is local.
  // Reads the file: call it off the UI thread.
  SchemeResponse answer(const SchemeRequest& request, bool page_is_local) const;

 private:
  SchemeResponse serve(const SchemeRequest& request) const;

  std::vector<scope::PathPattern> scope_;
  std::vector<std::string> local_origins_;
};

}  // namespace kwenlo::shell
