#pragma once
// The most bytes one page call may carry, and the refusal of a call that carries more. Apart
// from call_bytes.hpp because the engine extension checks it too, before it copies anything.
#include <cstddef>
#include <string>

namespace kwenlo::shell {

inline constexpr std::size_t kMaxCallBytes = std::size_t{256} << 20;
// The most runs of bytes one call may carry (the page's script passes one per byte argument).
inline constexpr std::size_t kMaxCallRuns = 1024;

inline std::string call_bytes_too_large_text(std::size_t size) {
  return "the call carries " + std::to_string(size) + " bytes; one call may carry at most " +
         std::to_string(kMaxCallBytes) + " bytes";
}

// A call text counts against the same limit: the host holds it whole while it reads it.
inline std::string call_text_too_long_text(std::size_t size) {
  return "the call's text is " + std::to_string(size) + " bytes long; one call may carry at most " +
         std::to_string(kMaxCallBytes) + " bytes";
}

inline std::string call_runs_too_many_text(std::size_t runs) {
  return "the call carries " + std::to_string(runs) + " byte values; one call may carry at most " +
         std::to_string(kMaxCallRuns);
}

}  // namespace kwenlo::shell
