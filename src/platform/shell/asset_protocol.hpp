#pragma once
// The asset protocol: local files for the local page, at "asset://localhost/<key>/" followed by
// the file's absolute path with every special character percent-encoded (what the page's
// `encodeURIComponent(path)` makes). The engine does not say which frame asks, and the Origin
// and Referer headers are absent from image, script and style loads; the key does: each webview
// has its own, unguessable, and only the frames that are its local page's own are given it. A
// file is served only when the key is the webview's, the page that the webview shows is local,
// a request that names its origin names a local one, and the file's path, in its safe form,
// matches the configured asset scope. Every answer is inert as a document (see `answer`).
#include <string>
#include <string_view>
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

  // A new key for a webview: 128 bits from the system's random source, as hexadecimal digits.
  static std::string new_key();
  // What the page puts before the encoded path: "asset://localhost/<key>/".
  static std::string address_base(std::string_view key);

  // Answers one request of a webview whose key is `key`. `page_is_local` says whether the page
  // that the webview shows is local. A file is answered open, to be read as the engine takes
  // it. Every answer, refusals included, forbids a document made from it to run script or to
  // load anything, and keeps its address (with the key) from what it loads. Opens the file:
  // call it off the UI thread.
  SchemeResponse answer(const SchemeRequest& request, bool page_is_local,
                        std::string_view key) const;

 private:
  SchemeResponse serve(const SchemeRequest& request, std::string_view key) const;

  std::vector<scope::PathPattern> scope_;
  std::vector<std::string> local_origins_;
};

}  // namespace kwenlo::shell
