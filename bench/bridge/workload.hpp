#pragma once
// The page workload that both sides of the bridge benchmark run, and the figures they report.
#include <string>

namespace kwenlo::bench {

// The workload page. `call_js` defines `call(cmd, args)` returning a promise of the answer;
// `channel_js` is "true" when the page can stream 50 MB through a response channel.
std::string workload_page(const std::string& call_js, bool with_channel);

inline constexpr int kSequentialCalls = 2000;
inline constexpr int kInFlightCalls = 4000;
inline constexpr int kEchoCalls = 15;
inline constexpr std::size_t kEchoBytes = 1 << 20;
inline constexpr std::size_t kChannelBytes = 50u << 20;

}  // namespace kwenlo::bench
