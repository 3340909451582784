#pragma once
// Starting the running program anew, as a separate process that outlives this one.
#include <string>

#include "platform/base/result.hpp"

namespace kwenlo::process {

// The running executable's path; when the file was replaced while running (an upgrade), the
// path of the new file that now stands there.
Result<std::string> own_executable();

// Starts the program at `own_executable()` without arguments (the program reads none).
Result<void> relaunch_self();

}  // namespace kwenlo::process
