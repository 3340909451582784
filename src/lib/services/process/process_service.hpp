#pragma once
// The page's `process` service: `restart` ends this instance cleanly and starts the program
// anew. The shell does the work: it ends the event loop (saving what is saved on the way out)
// and then starts the new instance.
#include <functional>
#include <string_view>

#include "platform/shell/result.hpp"

namespace kwenlo::services::process {

using Restart = std::function<Result<void>()>;

Result<Json> run_process_command(std::string_view command, const Restart& restart);

}  // namespace kwenlo::services::process
