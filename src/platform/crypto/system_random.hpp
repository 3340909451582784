#pragma once
// Bytes from the operating system's random source, for the values the shell hands out that no
// page may guess: the nonces of a page's policy, the one-time addresses of channels.
#include <cstddef>
#include <span>

namespace kwenlo::crypto {

// Fills `out`, one system call for up to 256 bytes. Ends the process (status 101) if the source
// fails, which only a broken system does: there is nothing safe to hand out instead.
void system_random(std::span<std::byte> out);

}  // namespace kwenlo::crypto
