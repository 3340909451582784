#include "platform/shell/asset_protocol.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/fs/fs.hpp"

namespace kwenlo::shell {
namespace {

struct GFreeText {
  void operator()(char* text) const { g_free(text); }
};
using GText = std::unique_ptr<char, GFreeText>;

SchemeResponse status(int code) {
  return SchemeResponse{.status = code, .headers = {}, .body = {}};
}

std::string header(const SchemeRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (g_ascii_strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return value;
  }
  return {};
}

// The file path named by "asset://localhost/<encoded path>"; empty when there is none.
std::string file_path(const std::string& uri) {
  constexpr std::string_view prefix = "asset://localhost/";
  if (!uri.starts_with(prefix)) return {};
  std::string_view encoded = std::string_view(uri).substr(prefix.size());
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  const std::string owned(encoded);
  // The decoder refuses an escaped NUL.
  GText decoded(g_uri_unescape_string(owned.c_str(), nullptr));
  if (!decoded || *decoded == '\0') return {};
  std::string path = decoded.get();
  return path.starts_with('/') ? path : "/" + path;
}

std::string content_type(const std::string& path, const std::vector<std::uint8_t>& body) {
  GText guessed(g_content_type_guess(path.c_str(), body.data(),
                                     std::min<std::size_t>(body.size(), 4096), nullptr));
  GText mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
  return mime ? mime.get() : "application/octet-stream";
}

}  // namespace

AssetProtocol::AssetProtocol(const std::vector<std::string>& scope, std::string_view identifier,
                             std::vector<std::string> local_origins)
    : local_origins_(std::move(local_origins)) {
  for (const auto& pattern : scope) scope_.emplace_back(pattern, identifier);
}

SchemeResponse AssetProtocol::answer(const SchemeRequest& request, bool page_is_local) const {
  // A request that names its origin must come from a local one: a remote frame inside the
  // local page asks with its own origin.
  const std::string origin = header(request, "Origin");
  const bool local_origin =
      std::find(local_origins_.begin(), local_origins_.end(), origin) != local_origins_.end();
  if (!page_is_local || (!origin.empty() && !local_origin)) return status(403);
  SchemeResponse response = serve(request);
  // A local page that fetches sees the answer, a missing file's 404 included.
  if (local_origin) {
    response.headers.emplace_back("Access-Control-Allow-Origin", origin);
    response.headers.emplace_back("Vary", "Origin");
  }
  return response;
}

SchemeResponse AssetProtocol::serve(const SchemeRequest& request) const {
  if (request.method != "GET" && request.method != "HEAD") return status(405);
  const std::string path = file_path(request.uri);
  if (path.empty()) return status(404);
  auto safe = scope::safe_path(path);
  if (!safe) return status(404);
  const bool allowed = std::any_of(scope_.begin(), scope_.end(),
                                   [&](const scope::PathPattern& p) { return p.matches(*safe); });
  if (!allowed) return status(403);
  auto meta = fs::fs_metadata(*safe);
  if (!meta || meta->kind != fs::FileKind::File) return status(404);
  auto body = fs::fs_read_file(*safe);
  if (!body) return status(404);
  SchemeResponse response{.status = 200, .headers = {}, .body = {}};
  response.headers.emplace_back("Content-Type", content_type(safe->string(), *body));
  if (request.method == "GET") response.body = std::move(*body);
  return response;
}

}  // namespace kwenlo::shell
