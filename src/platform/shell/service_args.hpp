#pragma once
// Reading the arguments of a host-service command from its JSON object, with the bridge's
// error texts: "invalid args `{key}` for command `{command}`: {detail}". A nested key is named
// "options.mode". Absent keys and null values count alike for optional arguments.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.hpp"

namespace kwenlo::shell {

// An argument's bytes: seen in place when the call carried them as bytes, decoded when they came
// as base64 text. Usable wherever a span of bytes is.
class ArgBytes {
 public:
  explicit ArgBytes(std::span<const std::uint8_t> in_place) : view_(in_place) {}
  // The vector's buffer moves with it, so the view stays right when an ArgBytes moves.
  explicit ArgBytes(std::vector<std::uint8_t> decoded)
      : owned_(std::move(decoded)), view_(owned_) {}
  ArgBytes(ArgBytes&&) noexcept = default;
  ArgBytes& operator=(ArgBytes&&) noexcept = default;
  ArgBytes(const ArgBytes&) = delete;
  ArgBytes& operator=(const ArgBytes&) = delete;
  operator std::span<const std::uint8_t>() const { return view_; }
  std::size_t size() const { return view_.size(); }

 private:
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> view_;
};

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
  // Bytes the call carried as bytes, or base64 text decoded. They live as long as the
  // arguments.
  Result<ArgBytes> bytes(std::string_view key) const;

 private:
  // The value under `key` (in `object` when given); null pointer when absent or null.
  Result<const Json*> find(std::string_view object, std::string_view key) const;
  std::unexpected<std::string> error(std::string_view object, std::string_view key,
                                     const std::string& detail) const;

  std::string_view command_;
  const Json& args_;
};

}  // namespace kwenlo::shell
