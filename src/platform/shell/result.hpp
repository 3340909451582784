#pragma once
// Common result type of the shell's operations: failures carry the system's own error text.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace kwenlo {

using Json = nlohmann::json;

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace kwenlo
