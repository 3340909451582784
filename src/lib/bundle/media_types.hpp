#pragma once
// The media type of a file served from a bundle, by the extension of its name.
#include <string_view>

namespace kwenlo::bundle {

// The type for the text after the last "." of the path's last name, looked up without regard
// to letter case; "application/octet-stream" when the name has no extension (none, only a
// leading ".", or an empty one) or the extension has no row.
std::string_view mime_type_for_path(std::string_view path);

}  // namespace kwenlo::bundle
