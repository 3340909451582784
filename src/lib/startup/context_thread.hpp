#pragma once
// Builds the context record on a thread of its own and waits for it.
#include <cstddef>
#include <functional>

#include "platform/shell/context.hpp"

namespace kwenlo::app {

inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// Runs `build` on the context thread. Ends the process (status 101) when the thread cannot
// be created or when the build fails.
shell::AppContext host_load_context(const std::function<shell::AppContext()>& build,
                                    std::size_t stack_size = kContextStackSize);

}  // namespace kwenlo::app
