#pragma once
// The platform's base types: a result whose failure carries the system's own error text, and
// the JSON value type. Every layer above uses these; they depend on nothing of the shell.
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
