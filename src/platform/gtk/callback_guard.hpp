#pragma once
// Application code runs inside GTK and WebKit signal handlers; an exception must not unwind
// through their C frames. It is reported on standard error and the callback ends there; a
// pending answer (a command's resolver, a scheme's responder) then answers on its own when
// it is dropped.
#include <cstdio>
#include <exception>
#include <utility>

namespace kwenlo::gtk {

template <class Fn>
void guard_callback(const char* what, Fn&& fn) noexcept {
  try {
    std::forward<Fn>(fn)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s failed: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s failed\n", what);
  }
}

}  // namespace kwenlo::gtk
