/*
 * Typed readers for a command's JSON arguments. Each reader asks find for the value, at the top
 * level or inside one nested object, and treats a null pointer as absent. It then converts the
 * value with a read helper or a type check and passes any failure through error, so the text names
 * both the key and the command. Required readers turn absence into a missing-key error, while
 * optional ones return an empty optional. The reader keeps the command name and the arguments by
 * reference, so both must outlive it.
 */
#include "platform/shell/service_args.hpp"

#include <fmt/format.h>

#include "platform/shell/command_args.hpp"
#include "platform/text/base64.hpp"

namespace kwenlo::shell {

std::unexpected<std::string> ArgReader::error(std::string_view object, std::string_view key,
                                              const std::string& detail) const {
  // A top-level key is named as it stands, with no leading dot.
  const std::string name = object.empty() ? std::string(key) : fmt::format("{}.{}", object, key);
  return fail(invalid_args_text(name, command_, detail));
}

Result<const Json*> ArgReader::find(std::string_view object, std::string_view key) const {
  const Json* holder = &args_;
  if (!object.empty()) {
    // Arguments that are not an object have no keys, so every lookup reads as absent rather than
    // failing.
    if (!args_.is_object()) return nullptr;
    auto found = args_.find(object);
    if (found == args_.end() || found->is_null()) return nullptr;
    // A nested value that is present but not a map fails under the object's own name, not the
    // key's.
    if (!found->is_object()) {
      return fail(invalid_args_text(object, command_,
                                    invalid_type_detail(*found, "a map", NullWording::Null)));
    }
    holder = &*found;
  }
  if (!holder->is_object()) return nullptr;
  auto found = holder->find(key);
  if (found == holder->end() || found->is_null()) return nullptr;
  return &*found;
}

Result<std::string> ArgReader::text(std::string_view key) const {
  auto found = find("", key);
  if (!found) return fail(found.error());
  // Absent and null alike fail here as a missing key.
  if (*found == nullptr) return error("", key, missing_key_detail(command_, key));
  auto value = read_text(**found, NullWording::Null);
  if (!value) return error("", key, value.error());
  return value;
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  return optional_text("", key);
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view object,
                                                            std::string_view key) const {
  auto found = find(object, key);
  if (!found) return fail(found.error());
  if (*found == nullptr) return std::optional<std::string>();
  auto value = read_text(**found, NullWording::Null);
  if (!value) return error(object, key, value.error());
  return std::optional<std::string>(std::move(*value));
}

Result<std::uint32_t> ArgReader::u32(std::string_view key) const {
  auto found = find("", key);
  if (!found) return fail(found.error());
  if (*found == nullptr) return error("", key, missing_key_detail(command_, key));
  auto value = read_u32(**found, NullWording::Null);
  if (!value) return error("", key, value.error());
  return value;
}

Result<std::optional<std::uint32_t>> ArgReader::optional_u32(std::string_view key) const {
  return optional_u32("", key);
}

Result<std::optional<std::uint32_t>> ArgReader::optional_u32(std::string_view object,
                                                             std::string_view key) const {
  auto found = find(object, key);
  if (!found) return fail(found.error());
  if (*found == nullptr) return std::optional<std::uint32_t>();
  auto value = read_u32(**found, NullWording::Null);
  if (!value) return error(object, key, value.error());
  return std::optional<std::uint32_t>(*value);
}

Result<std::optional<bool>> ArgReader::optional_bool(std::string_view object,
                                                     std::string_view key) const {
  auto found = find(object, key);
  if (!found) return fail(found.error());
  if (*found == nullptr) return std::optional<bool>();
  // Only a JSON boolean is accepted; numbers and strings fail with a type error.
  if (!(*found)->is_boolean()) {
    return error(object, key, invalid_type_detail(**found, "a boolean", NullWording::Null));
  }
  return std::optional<bool>((*found)->get<bool>());
}

Result<ArgBytes> ArgReader::bytes(std::string_view key) const {
  auto found = find("", key);
  if (!found) return fail(found.error());
  // A binary value is viewed in place, not copied, which is why these bytes live only as long as
  // the arguments.
  if (*found != nullptr && (*found)->is_binary()) return ArgBytes((*found)->get_binary());
  // Anything else goes through text, so an absent key gives the missing-key error and a non-string
  // its type error before any decoding.
  auto encoded = text(key);
  if (!encoded) return fail(encoded.error());
  auto decoded = text::base64_decode(*encoded);
  if (!decoded) return error("", key, decoded.error());
  return ArgBytes(std::move(*decoded));
}

}  // namespace kwenlo::shell
