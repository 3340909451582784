#pragma once
// The path rules of the `hotbundle` scheme: which file of the active bundle a request names,
// decided on the address text alone, before any file is looked at.
#include <optional>
#include <string_view>
#include <vector>

namespace kwenlo::bundle {

// The path of an address: the text after the authority up to, not including, the first "?"
// or "#"; "/" when empty. Nothing is decoded.
std::string_view request_path(std::string_view uri);

// The names to append to the active folder, in order, for a request path; {"index.html"} for
// the root. None when the path is refused: a leading backslash after the leading "/"s, a name
// that starts with a drive letter and ":", a name "..", or a first name ".". Names are split
// at "/" and "\" alike; empty names and later "." names are dropped.
std::optional<std::vector<std::string_view>> bundle_file_names(std::string_view path);

}  // namespace kwenlo::bundle
