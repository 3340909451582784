#pragma once
// The inline scripts of an HTML page as the browser's parser sees them.
#include <string>
#include <string_view>
#include <vector>

namespace kwenlo::assetgen {

// The text of every script element without a `src` attribute, in document order, after the
// HTML parser's input normalisation (line ends as LF).
std::vector<std::string> inline_scripts(std::string_view html);

}  // namespace kwenlo::assetgen
