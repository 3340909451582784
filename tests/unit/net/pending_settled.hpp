#pragma once
// What waits on a channel for a page that takes nothing, once it has stopped growing: for tests
// that show the host stops reading at its bound.
#include <chrono>
#include <cstddef>
#include <thread>

#include "platform/shell/channel.hpp"

namespace kwenlo::testing {

// Polls until the count has not changed for `quiet` (at most 20 s) and returns it.
inline std::size_t pending_once_settled(const shell::Channel& channel,
                                        std::chrono::milliseconds quiet) {
  using Clock = std::chrono::steady_clock;
  std::size_t last = 0;
  auto settled_since = Clock::now();
  const auto deadline = settled_since + std::chrono::seconds(20);
  while (Clock::now() < deadline && Clock::now() - settled_since < quiet) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (const std::size_t now = channel.pending_bytes(); now != last) {
      last = now;
      settled_since = Clock::now();
    }
  }
  return last;
}

}  // namespace kwenlo::testing
