#pragma once
// Turning bytes that should be UTF-8 into valid UTF-8 text.
#include <string>
#include <string_view>

namespace kwenlo::text {

// Every ill-formed sequence becomes U+FFFD, one per maximal ill-formed subpart (the Unicode
// recommended practice); NUL bytes and well-formed sequences are kept as they are.
std::string utf8_lossy(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 already, that is, utf8_lossy() keeps them as they are.
bool is_utf8(std::string_view bytes);

}  // namespace kwenlo::text
