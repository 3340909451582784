/*
 * Maps a path to a media type by its lowercased extension, looked up first in the application's
 * own table, then in the common table, and falling back to application/octet-stream.
 */
#include "lib/bundle/media_types.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "common_media_types.hpp"

namespace kwenlo::bundle {
namespace {

constexpr std::string_view kDefaultType = "application/octet-stream";

// The web application's own files get these types; they win over the common table.
constexpr std::array<media::MediaTypeRow, 24> kOwnRows = {{
    {"css", "text/css"},
    {"gif", "image/gif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"map", "text/plain"},
    {"mjs", "application/javascript"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"ogg", "audio/ogg"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"woff", "application/font-woff"},
    {"woff2", "font/woff2"},
}};

// Binary search, so each table must be sorted ascending by extension, as kOwnRows is; an empty
// result means no row.
std::string_view find(std::span<const media::MediaTypeRow> rows, std::string_view extension) {
  auto it = std::ranges::lower_bound(rows, extension, {}, &media::MediaTypeRow::extension);
  if (it != rows.end() && it->extension == extension) return it->type;
  return {};
}

}  // namespace

std::string_view mime_type_for_path(std::string_view path) {
  // Only "/" separates names here; with none, npos + 1 wraps to 0 and the whole path is the name.
  std::string_view name = path.substr(path.find_last_of('/') + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return kDefaultType;
  // Example: "dir/App.MIN.JS" gives "JS", folded to "js", and so "text/javascript"; ".env" and
  // "file." get the default.
  std::string extension(name.substr(dot + 1));
  if (extension.empty()) return kDefaultType;
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The own table is searched first, so its row wins for any extension both tables hold.
  if (auto own = find(kOwnRows, extension); !own.empty()) return own;
  if (auto common = find(media::common_media_types(), extension); !common.empty()) return common;
  return kDefaultType;
}

}  // namespace kwenlo::bundle
