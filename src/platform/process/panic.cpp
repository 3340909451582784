#include "platform/process/panic.hpp"

#include <cstdio>
#include <cstdlib>

namespace kwenlo::process {

void panic(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(kPanicExitCode);  // no unwinding through the event loop
}

}  // namespace kwenlo::process
