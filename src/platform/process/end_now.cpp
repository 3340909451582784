/*
 * Flushes all output streams, then exits without running destructors or handlers.
 */
#include "platform/process/end_now.hpp"

#include <cstdio>
#include <cstdlib>

namespace kwenlo::process {

void end_now(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace kwenlo::process
