/*
 * Builds the error texts the command bridge shares with its JSON reader, and reads typed argument
 * values with them. describe_json_value names a value by kind, using float_text for doubles and
 * quoted_string for strings; the detail helpers wrap that description into invalid-type or
 * invalid-value texts, which invalid_args_text prefixes with key and command. The readers return
 * the value or such a detail text, and find_command_arg locates the raw value a caller then hands
 * to a reader.
 */
#include "platform/shell/command_args.hpp"

#include <fmt/format.h>
#include <array>
#include <charconv>
#include <limits>

#include <glib.h>

namespace kwenlo::shell {
namespace {

// The shortest digits that read back to the same number, written out in full without an
// exponent (zeros fill up to the decimal point), with ".0" added when no decimal point shows:
// 1e20 reads "100000000000000000000.0", 2^64 "18446744073709552000.0". That is the reader's
// own wording, which no formatting library produces in one step.
std::string float_text(double value) {
  // The buffer is far larger than a double's shortest scientific text, so the fallback below runs
  // only if to_chars still reports an error.
  std::array<char, 64> buffer{};
  // Scientific form with no precision gives the shortest round-trip digits, e.g. 1e20 yields
  // "1e+20" and 0.001 yields "1e-03".
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::scientific);
  if (error != std::errc{}) return fmt::format("{}", value);
  std::string_view text(buffer.data(), end);
  std::string out;
  // The sign is set aside so the digit handling below sees only the magnitude.
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const auto e = text.find('e');
  std::string digits;
  // Mantissa digits without the point: "1.5e+00" gives "15".
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // from_chars does not accept a leading '+', so it is skipped; a '-' is parsed as part of the
  // exponent.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  exponent);
  // The decimal point falls after `point` digits of `digits`.
  const int point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  // Example 0.001: digits "1", exponent -3, point -2, giving "0." plus two zeros plus "1", that is
  // "0.001".
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= count) {
    out += digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// True for non-spacing and enclosing marks, and for code points inside any inclusive range of
// kOther, which is scanned linearly.
bool is_grapheme_extend(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
      return true;
    default:
      break;
  }
  // Spacing marks and modifiers that Unicode nonetheless counts as extending a grapheme.
  static constexpr std::array<std::pair<gunichar, gunichar>, 18> kOther = {{
      {0x09BE, 0x09BE},
      {0x09D7, 0x09D7},
      {0x0B3E, 0x0B3E},
      {0x0B57, 0x0B57},
      {0x0BBE, 0x0BBE},
      {0x0BD7, 0x0BD7},
      {0x0CC2, 0x0CC2},
      {0x0CD5, 0x0CD6},
      {0x0D3E, 0x0D3E},
      {0x0D57, 0x0D57},
      {0x0DCF, 0x0DCF},
      {0x0DDF, 0x0DDF},
      {0x1B35, 0x1B35},
      {0x302E, 0x302F},
      {0xFF9E, 0xFF9F},
      {0x1D165, 0x1D165},
      {0x1D16E, 0x1D172},
      {0x1F3FB, 0x1F3FF},
  }};
  for (auto [first, last] : kOther) {
    if (c >= first && c <= last) return true;
  }
  return false;
}

bool is_printable(gunichar c) {
  // The blank is the only space separator that prints as itself; every other one falls into the
  // refused categories below.
  if (c == ' ') return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

// A string as the reader quotes it: in double quotes, with \t \r \n \0 \\ \" escaped and every
// character that does not print on its own (controls, format characters, separators other
// than the blank, unassigned and private-use code points, combining marks) as \u{hex}.
std::string quoted_string(const std::string& text) {
  std::string out = "\"";
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (*p == '\0') {
      out += "\\0";
      ++p;
      continue;
    }
    gunichar c = g_utf8_get_char_validated(p, end - p);
    // -1 marks an invalid sequence and -2 one cut off by the end of the text; each bad byte is
    // skipped alone, so two stray bytes give two replacements.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out += "\\u{fffd}";  // not UTF-8: one replacement per byte
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (is_grapheme_extend(c) || !is_printable(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          // Pointer and length: the iterator-pair form goes through replace(), which the
          // sanitizer build turns into a copy of the whole text per character.
          out.append(p, static_cast<std::size_t>(next - p));
        }
    }
    p = next;
  }
  out += '"';
  return out;
}

}  // namespace

std::string describe_json_value(const Json& value, NullWording null_wording) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      // discarded is the JSON library's marker for a rejected value and is worded like null.
      return null_wording == NullWording::Null ? "null" : "unit value";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    // Signed and unsigned integers are read with their own types, so values above the int64 range
    // print exactly.
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string:
      return fmt::format("string {}", quoted_string(value.get_ref<const std::string&>()));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
  }
  // Reached only for a type value outside the enumerators listed above.
  return "unit value";
}

std::string invalid_type_detail(const Json& found, std::string_view expected,
                                NullWording null_wording) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(found, null_wording),
                     expected);
}

std::string invalid_value_detail(const Json& found, std::string_view expected,
                                 NullWording null_wording) {
  return fmt::format("invalid value: {}, expected {}", describe_json_value(found, null_wording),
                     expected);
}

std::string invalid_length_detail(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field_detail(std::string_view field) {
  return fmt::format("missing field `{}`", field);
}

std::string missing_key_detail(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_detail(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command, key);
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

Result<std::string> read_text(const Json& value, NullWording null_wording) {
  if (!value.is_string()) return fail(invalid_type_detail(value, "a string", null_wording));
  return value.get<std::string>();
}

Result<std::optional<std::string>> read_optional_text(const Json& value, NullWording null_wording) {
  // null reads as an absent text; any other non-string fails as in read_text.
  if (value.is_null()) return std::optional<std::string>{};
  auto text = read_text(value, null_wording);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<std::int64_t> read_i64(const Json& value, NullWording null_wording) {
  // The JSON library reports unsigned values as integers too, so this branch keeps only values
  // stored signed.
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    return value.get<std::int64_t>();
  }
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    // Example: 9223372036854775808 is an invalid value, not an invalid type, because it is an
    // integer out of range.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(invalid_value_detail(value, "i64", null_wording));
    }
    return static_cast<std::int64_t>(n);
  }
  // Floats, strings and other kinds are invalid types, e.g. 1.5 gives "invalid type: floating
  // point `1.5`, expected i64".
  return fail(invalid_type_detail(value, "i64", null_wording));
}

Result<std::uint32_t> read_u32(const Json& value, NullWording null_wording) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) {
      return fail(invalid_value_detail(value, "u32", null_wording));
    }
    return static_cast<std::uint32_t>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // Example: -1 gives "invalid value: integer `-1`, expected u32", as does 4294967296.
    if (n < 0 || n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
      return fail(invalid_value_detail(value, "u32", null_wording));
    }
    return static_cast<std::uint32_t>(n);
  }
  return fail(invalid_type_detail(value, "u32", null_wording));
}

Result<const Json*> find_command_arg(const CommandCall& call, std::string_view key) {
  // Raw byte arguments hold no keys, so every lookup fails with the bytes-payload detail naming
  // the command and key.
  if (std::holds_alternative<RawBytes>(call.args)) {
    return fail(bytes_payload_detail(call.name, key));
  }
  const Json& args = std::get<Json>(call.args);
  // Arguments that are not an object read as if the key were absent, which lets optional arguments
  // take their default.
  if (!args.is_object()) return static_cast<const Json*>(nullptr);
  const auto& members = args.get_ref<const Json::object_t&>();
  auto found = members.find(std::string(key));
  return found == members.end() ? nullptr : &found->second;
}

}  // namespace kwenlo::shell
