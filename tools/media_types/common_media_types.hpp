#pragma once
// The common table of media types by file extension, generated at build time: rows sorted by
// extension in lower case, each extension once, with the first media type listed for it.
#include <span>
#include <string_view>

namespace kwenlo::media {

struct MediaTypeRow {
  std::string_view extension;  // lower case, without the dot
  std::string_view type;
};

std::span<const MediaTypeRow> common_media_types();

}  // namespace kwenlo::media
