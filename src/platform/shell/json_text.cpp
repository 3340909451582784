#include "platform/shell/json_text.hpp"

#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace kwenlo::shell {
namespace {

using Writer = nlohmann::detail::serializer<Json>;

// Whether `text` goes into JSON as it is: valid UTF-8 without a quote, a backslash or a control
// character. The scan compares 16 bytes at once (the compiler's vector types, which it lowers to
// what the machine has): byte by byte it was most of what writing a long answer cost.
bool needs_no_escape(std::string_view text) {
  using Block = std::uint8_t __attribute__((vector_size(16)));
  constexpr std::size_t kBlock = sizeof(Block);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t i = 0;
  for (; i + 4 * kBlock <= text.size(); i += 4 * kBlock) {
    Block special{};
    for (std::size_t j = 0; j < 4; ++j) {
      Block b;
      std::memcpy(&b, bytes + i + j * kBlock, kBlock);
      special |= (Block)((b < 0x20) | (b == '"') | (b == '\\'));
    }
    std::uint64_t halves[2];
    std::memcpy(halves, &special, sizeof(halves));
    if ((halves[0] | halves[1]) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    const std::uint8_t c = bytes[i];
    if (c < 0x20 || c == '"' || c == '\\') return false;
  }
  return simdjson::validate_utf8(text.data(), text.size());
}

void append_string(std::string& out, Writer& writer, const std::string& text) {
  if (needs_no_escape(text)) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  writer.dump(Json(text), false, false, 0);
}

// Numbers, literals and binary values go to the library's writer, which appends to `out`
// directly, so its text and ours interleave in order.
void append_value(std::string& out, Writer& writer, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_string(out, writer, key);
        out += ':';
        append_value(out, writer, item);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        append_value(out, writer, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      append_string(out, writer, value.get_ref<const std::string&>());
      return;
    default:
      writer.dump(value, false, false, 0);
  }
}

}  // namespace

void append_json_text(std::string& out, const Json& value) {
  Writer writer(nlohmann::detail::output_adapter<char>(out), ' ', Json::error_handler_t::replace);
  append_value(out, writer, value);
}

}  // namespace kwenlo::shell
