#pragma once
// The most bytes one page call may carry, and the refusal of a call that carries more. Apart
// from call_bytes.hpp because the engine extension checks it too, before it copies anything.
#include <cstddef>
#include <string>

namespace kwenlo::shell {

inline constexpr std::size_t kMaxCallBytes = std::size_t{256} << 20;

inline std::string call_bytes_too_large_text(std::size_t size) {
  return "the call carries " + std::to_string(size) + " bytes; one call may carry at most " +
         std::to_string(kMaxCallBytes) + " bytes";
}

}  // namespace kwenlo::shell
