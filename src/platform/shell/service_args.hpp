#pragma once
// Reading the arguments of a host-service command from its JSON object, with the bridge's
// error texts: "invalid args `{key}` for command `{command}`: {detail}". A nested key is named
// "options.mode". Absent keys and null values count alike for optional arguments.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.hpp"

namespace kwenlo::shell {

class ArgReader {
 public:
  ArgReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view object,
                                                   std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::optional<std::uint32_t>> optional_u32(std::string_view key) const;
  Result<std::optional<std::uint32_t>> optional_u32(std::string_view object,
                                                    std::string_view key) const;
  Result<std::optional<bool>> optional_bool(std::string_view object, std::string_view key) const;
  // Base64 text to bytes.
  Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;

 private:
  // The value under `key` (in `object` when given); null pointer when absent or null.
  Result<const Json*> find(std::string_view object, std::string_view key) const;
  std::unexpected<std::string> error(std::string_view object, std::string_view key,
                                     const std::string& detail) const;

  std::string_view command_;
  const Json& args_;
};

}  // namespace kwenlo::shell
