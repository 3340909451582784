/*
 * Fills a buffer from getrandom, retrying interruptions and ending the process on any other
 * failure.
 */
#include "platform/crypto/system_random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/process/panic.hpp"

namespace kwenlo::crypto {

void system_random(std::span<std::byte> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // A call can return fewer bytes than asked, so the loop asks again for the rest from `filled`
    // on.
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      process::panic(fmt::format("the system's random source failed: {} (os error {})",
                                 std::strerror(errno), errno));
    }
    filled += static_cast<std::size_t>(n);
  }
}

}  // namespace kwenlo::crypto
