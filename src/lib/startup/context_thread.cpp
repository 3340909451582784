/*
 * Runs the context builder on a separate thread with the requested stack, waits for it to finish
 * and moves the built context out to the caller.
 */
#include "lib/startup/context_thread.hpp"

#include <fmt/format.h>

#include "platform/process/panic.hpp"
#include "platform/thread/stack_thread.hpp"

namespace kwenlo::app {

shell::AppContext host_load_context(const std::function<shell::AppContext()>& build,
                                    std::size_t stack_size) {
  auto joined = thread::run_with_stack<shell::AppContext>("kwenlo-context", stack_size, build);
  if (!joined) {
    process::panic(fmt::format("unable to create thread with 8MiB stack: {}", joined.error()));
  }
  // A recorded failure or an empty value both count as a failed build.
  if (joined->failure || !joined->value) {
    process::panic("the webview shell's generated context panicked during its creation");
  }
  return std::move(*joined->value);
}

}  // namespace kwenlo::app
