#pragma once
// Ends the process as a failed start-up does: the message on standard error, exit status 101.
#include <string_view>

namespace kwenlo::process {

inline constexpr int kPanicExitCode = 101;

[[noreturn]] void panic(std::string_view message);

}  // namespace kwenlo::process
