#pragma once
// A JSON value written as text, exactly as the JSON library writes it (compact, UTF-8 kept,
// invalid UTF-8 replaced), but with every string that needs no escaping copied whole: the
// library looks at each character of a string on its own, which made writing a 1 MB answer cost
// a third of its round trip.
#include <string>

#include "platform/base/result.hpp"

namespace kwenlo::shell {

// Appends the text of `value` to `out`.
void append_json_text(std::string& out, const Json& value);

}  // namespace kwenlo::shell
