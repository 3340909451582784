/*
 * Reads typed arguments out of a `PageCall`'s JSON for the network services, returning the value
 * or an error text in the shell's invalid-args wording. A missing key is an error for `text_arg`
 * and `id_arg`. The optional readers, `headers_arg` and `bytes_arg` treat an absent key as none;
 * all except `optional_text_arg` also treat null as none, while `optional_text_arg` hands null on
 * to the shell reader. `headers_arg` checks each pair first with `valid_header` and then with
 * `forbidden_header`.
 */
#include "lib/services/net_common/page_args.hpp"

#include <algorithm>
#include <cctype>

#include "lib/services/net_common/forbidden_request.hpp"
#include "platform/shell/command_args.hpp"

namespace kwenlo::services {
namespace {

using shell::NullWording;

// When the arguments are not an object (an array, null, …), every key counts as missing.
const Json* find(const PageCall& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto found = call.args.find(key);
  return found == call.args.end() ? nullptr : &*found;
}

std::unexpected<std::string> arg_error(const PageCall& call, std::string_view key,
                                       std::string_view detail) {
  return fail(shell::invalid_args_text(key, call.command, detail));
}

std::unexpected<std::string> missing(const PageCall& call, std::string_view key) {
  return arg_error(call, key, shell::missing_key_detail(call.command, key));
}

// Taking `unsigned char` keeps `std::isalnum` defined for bytes above 127, which a plain `char`
// could hand over as negative.
bool is_token_char(unsigned char c) {
  return std::isalnum(c) != 0 ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

// Integers read from the page's JSON are unsigned, those built in the host signed.
std::optional<std::uint64_t> as_unsigned(const Json& value) {
  // Floats fail both tests, and a negative signed value fails the second. Example: -1 gives
  // nullopt, and 5 stored as signed gives 5.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

bool valid_header(std::string_view name, std::string_view value) {
  // The name must be non-empty and made only of token characters. The three-byte view is needed
  // because a plain "\r\n\0" literal would end at the NUL and never look for it.
  return !name.empty() && std::all_of(name.begin(), name.end(), is_token_char) &&
         value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

Result<std::string> text_arg(const PageCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (value == nullptr) return missing(call, key);
  auto text = shell::read_text(*value, NullWording::Null);
  if (!text) return arg_error(call, key, text.error());
  return text;
}

Result<std::optional<std::string>> optional_text_arg(const PageCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (value == nullptr) return std::optional<std::string>();
  auto text = shell::read_optional_text(*value, NullWording::Null);
  if (!text) return arg_error(call, key, text.error());
  return text;
}

Result<std::uint64_t> id_arg(const PageCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (value == nullptr) return missing(call, key);
  auto id = as_unsigned(*value);
  if (!id)
    return arg_error(call, key, shell::invalid_type_detail(*value, "u64", NullWording::Null));
  return *id;
}

Result<std::optional<std::uint32_t>> optional_u32_arg(const PageCall& call, std::string_view key) {
  const Json* value = find(call, key);
  // Null counts the same as an absent key.
  if (value == nullptr || value->is_null()) return std::optional<std::uint32_t>();
  auto number = shell::read_u32(*value, NullWording::Null);
  if (!number) return arg_error(call, key, number.error());
  return std::optional<std::uint32_t>(*number);
}

Result<net::HeaderList> headers_arg(const PageCall& call, std::string_view key) {
  const Json* value = find(call, key);
  net::HeaderList headers;
  // An absent or null key gives an empty header list, not an error.
  if (value == nullptr || value->is_null()) return headers;
  if (!value->is_array()) {
    return arg_error(
        call, key,
        shell::invalid_type_detail(*value, "a sequence of [name, value] pairs", NullWording::Null));
  }
  for (const Json& pair : *value) {
    // Each entry must be exactly two strings; anything else rejects the whole list.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return arg_error(
          call, key,
          shell::invalid_type_detail(pair, "a [name, value] pair of strings", NullWording::Null));
    }
    auto name = pair[0].get<std::string>();
    auto text = pair[1].get<std::string>();
    // Syntax is checked before the forbidden list, so a malformed name is reported as invalid even
    // when it also matches a forbidden one.
    if (!valid_header(name, text)) {
      return arg_error(call, key, "invalid header `" + name + "`");
    }
    if (forbidden_header(name, text)) {
      return arg_error(call, key, "forbidden header `" + name + "`");
    }
    headers.emplace_back(std::move(name), std::move(text));
  }
  return headers;
}

Result<std::optional<net::Bytes>> bytes_arg(const PageCall& call, std::string_view key) {
  const Json* value = find(call, key);
  if (value == nullptr || value->is_null()) return std::optional<net::Bytes>();
  // A string's bytes are copied exactly as the JSON string holds them.
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    return std::optional<net::Bytes>(net::Bytes(text.begin(), text.end()));
  }
  if (value->is_binary()) return std::optional<net::Bytes>(value->get_binary());
  if (value->is_array()) {
    net::Bytes bytes;
    bytes.reserve(value->size());
    for (const Json& b : *value) {
      auto byte = as_unsigned(b);
      // Each element must be a non-negative integer of at most 255. For example, 255 is taken,
      // while 256, -1 or 1.5 fail the whole argument.
      if (!byte || *byte > 255) {
        return arg_error(call, key,
                         shell::invalid_value_detail(b, "a byte (0 to 255)", NullWording::Null));
      }
      bytes.push_back(static_cast<std::uint8_t>(*byte));
    }
    return std::optional<net::Bytes>(std::move(bytes));
  }
  // Numbers, booleans and objects are none of the accepted forms.
  return arg_error(
      call, key,
      shell::invalid_type_detail(*value, "a string or a sequence of bytes", NullWording::Null));
}

}  // namespace kwenlo::services
