#pragma once
// Tokens that no page can guess: 128 bits from the system's random source, as 32 lower-case
// hexadecimal digits. They name what only one frame may reach (a response channel's bytes, a
// webview's local files).
#include <string>

namespace kwenlo::shell {

// Ends the process when the system's random source fails: nothing safe can be handed out then.
std::string random_token();

}  // namespace kwenlo::shell
