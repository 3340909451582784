#pragma once
// Reading one argument of a page call by key and type, with the command bridge's error texts:
// "invalid args `{key}` for command `{command}`: {detail}", where the detail is the bridge's own
// (missing key, bytes payload) or the JSON reader's description of the value it did not expect.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/command.hpp"
#include "platform/shell/result.hpp"

namespace kwenlo::shell {

// The JSON reader words a null in two ways, depending on the command family that reads it:
// "unit value" for the shell's own commands, "null" for the bundle commands.
enum class NullWording { UnitValue, Null };

// The reader's description of a value: integer `5`, floating point `1.5`, boolean `true`,
// string "x", unit value / null, sequence, map.
std::string describe_json_value(const Json& value, NullWording null_wording);

// Detail texts of the JSON reader and the bridge.
std::string invalid_type_detail(const Json& found, std::string_view expected,
                                NullWording null_wording);
std::string invalid_value_detail(const Json& found, std::string_view expected,
                                 NullWording null_wording);
std::string invalid_length_detail(std::size_t length, std::string_view expected);
std::string missing_field_detail(std::string_view field);
std::string missing_key_detail(std::string_view command, std::string_view key);
std::string bytes_payload_detail(std::string_view command, std::string_view key);

// The whole argument error text.
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view detail);

// Value readers: the value, or the detail text.
Result<std::string> read_text(const Json& value, NullWording null_wording);
Result<std::optional<std::string>> read_optional_text(const Json& value, NullWording null_wording);
Result<std::int64_t> read_i64(const Json& value, NullWording null_wording);
Result<std::uint32_t> read_u32(const Json& value, NullWording null_wording);

// How `command_arg` reads a type: whether an absent key is allowed, and the value reader.
// Other parts of the program add their records by specialising it.
template <class T>
struct ArgType;

template <>
struct ArgType<std::string> {
  static constexpr bool optional = false;
  static Result<std::string> read(const Json& v, NullWording w) { return read_text(v, w); }
};
template <>
struct ArgType<std::optional<std::string>> {
  static constexpr bool optional = true;
  static Result<std::optional<std::string>> read(const Json& v, NullWording w) {
    return read_optional_text(v, w);
  }
};
template <>
struct ArgType<std::int64_t> {
  static constexpr bool optional = false;
  static Result<std::int64_t> read(const Json& v, NullWording w) { return read_i64(v, w); }
};
template <>
struct ArgType<std::uint32_t> {
  static constexpr bool optional = false;
  static Result<std::uint32_t> read(const Json& v, NullWording w) { return read_u32(v, w); }
};

// The value under `key`: null pointer when the key is absent (arguments that are not an object
// hold no key); the bytes-payload detail when the arguments came as raw bytes.
Result<const Json*> find_command_arg(const CommandCall& call, std::string_view key);

// Reads one argument; on failure the whole "invalid args …" text.
template <class T>
Result<T> command_arg(const CommandCall& call, std::string_view key,
                      NullWording null_wording = NullWording::UnitValue) {
  auto found = find_command_arg(call, key);
  if (!found) return fail(invalid_args_text(key, call.name, found.error()));
  if (*found == nullptr) {
    if constexpr (ArgType<T>::optional) {
      return T{};
    } else {
      return fail(invalid_args_text(key, call.name, missing_key_detail(call.name, key)));
    }
  }
  auto value = ArgType<T>::read(**found, null_wording);
  if (!value) return fail(invalid_args_text(key, call.name, value.error()));
  return value;
}

}  // namespace kwenlo::shell
