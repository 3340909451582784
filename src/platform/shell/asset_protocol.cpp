#include "platform/shell/asset_protocol.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "platform/fs/fs.hpp"
#include "platform/shell/random_token.hpp"

namespace kwenlo::shell {
namespace {

constexpr std::string_view kPrefix = "asset://localhost/";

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

// The encoded path of "asset://localhost/<key>/<encoded path>" when the address carries `key`;
// none when it carries another or none.
std::optional<std::string_view> encoded_path(std::string_view uri, std::string_view key) {
  if (key.empty() || !uri.starts_with(kPrefix)) return std::nullopt;
  uri.remove_prefix(kPrefix.size());
  if (!uri.starts_with(key) || uri.substr(key.size(), 1) != "/") return std::nullopt;
  return uri.substr(key.size() + 1);
}

// The file path named by an encoded path; empty when there is none.
std::string file_path(std::string_view encoded) {
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  const std::string owned(encoded);
  // The decoder refuses an escaped NUL.
  GText decoded(g_uri_unescape_string(owned.c_str(), nullptr));
  if (!decoded || *decoded == '\0') return {};
  std::string path = decoded.get();
  return path.starts_with('/') ? path : "/" + path;
}

// The media type by the file's name and its first bytes.
std::string content_type(const std::string& path, const fs::ReadFile& file) {
  std::array<std::uint8_t, 4096> head{};
  const std::size_t got = file.read_at(0, head).value_or(0);
  GText guessed(g_content_type_guess(path.c_str(), head.data(), got, nullptr));
  GText mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
  return mime ? mime.get() : "application/octet-stream";
}

// A document made from any answer is sandboxed (no script, an opaque origin) and may load
// nothing; no answer is read as another type than it is served as; and nothing that a file
// loads (a style sheet's images) is told its address, which carries the key.
void make_inert(SchemeResponse& response) {
  response.headers.emplace_back("Content-Security-Policy", "sandbox; default-src 'none'");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
}

}  // namespace

AssetProtocol::AssetProtocol(const std::vector<std::string>& scope, std::string_view identifier,
                             std::vector<std::string> local_origins)
    : local_origins_(std::move(local_origins)) {
  for (const auto& pattern : scope) scope_.emplace_back(pattern, identifier);
}

std::string AssetProtocol::new_key() {
  return random_token();
}

std::string AssetProtocol::address_base(std::string_view key) {
  return std::string(kPrefix) + std::string(key) + "/";
}

SchemeResponse AssetProtocol::answer(const SchemeRequest& request, bool page_is_local,
                                     std::string_view key) const {
  // A request that names its origin must come from a local one: a remote or sandboxed frame
  // asks with its own origin (or "null").
  const std::string origin = header(request, "Origin");
  const bool local_origin =
      std::find(local_origins_.begin(), local_origins_.end(), origin) != local_origins_.end();
  SchemeResponse response =
      !page_is_local || (!origin.empty() && !local_origin) ? status(403) : serve(request, key);
  // A local page that fetches sees the answer, a missing file's 404 included.
  if (local_origin) {
    response.headers.emplace_back("Access-Control-Allow-Origin", origin);
    response.headers.emplace_back("Vary", "Origin");
  }
  make_inert(response);
  return response;
}

SchemeResponse AssetProtocol::serve(const SchemeRequest& request, std::string_view key) const {
  const auto encoded = encoded_path(request.uri, key);
  if (!encoded) return status(403);
  if (request.method != "GET" && request.method != "HEAD") return status(405);
  const std::string path = file_path(*encoded);
  if (path.empty()) return status(404);
  auto safe = scope::safe_path(path);
  if (!safe) return status(404);
  const bool allowed = std::any_of(scope_.begin(), scope_.end(),
                                   [&](const scope::PathPattern& p) { return p.matches(*safe); });
  if (!allowed) return status(403);
  // A regular file only: a folder, pipe or device is not there for the page.
  auto file = fs::ReadFile::open(*safe);
  if (!file) return status(404);
  SchemeResponse response{.status = 200, .headers = {}, .body = {}};
  response.headers.emplace_back("Content-Type", content_type(safe->string(), *file));
  if (request.method == "GET") response.file = std::make_shared<fs::ReadFile>(std::move(*file));
  return response;
}

}  // namespace kwenlo::shell
