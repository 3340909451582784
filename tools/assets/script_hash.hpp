#pragma once
// Policy hash sources: "'sha256-" + base64 of the SHA-256 digest + "'".
#include <string>
#include <string_view>

namespace kwenlo::assetgen {

// Over the bytes as given.
std::string csp_sha256(std::string_view bytes);

// Over a script file's bytes with every CR LF turned into LF, as the browser's fetch of the
// file and a page's inline text both end up with LF line ends.
std::string script_file_sha256(std::string_view bytes);

}  // namespace kwenlo::assetgen
