// The answer writer writes every value exactly as the JSON library does: strings that need
// escaping or repair, long plain strings (copied whole), nesting, numbers, binary values.
#include <gtest/gtest.h>

#include "platform/shell/json_text.hpp"

namespace kwenlo::shell {
namespace {

TEST(JsonText, WritesWhatTheLibraryWrites) {
  std::string long_plain(200'003, 'x');
  long_plain[64] = '\xc3';  // "é" across a block boundary of the scan
  long_plain[65] = '\xa9';
  std::string long_escaped = long_plain;
  long_escaped[150'000] = '"';
  const std::vector<Json> values = {
      Json(nullptr),
      true,
      -17,
      std::uint64_t{18446744073709551615u},
      1.5,
      1e300,
      "",
      "plain text",
      "quote \" backslash \\ slash /",
      std::string("nul \0 tab \t line \n bell \x07 del \x7f", 31),
      "\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80",
      "broken \xff utf-8 \xc3",
      std::string(63, 'a') + "\x1f",
      std::string(64, 'a') + "\\",
      long_plain,
      long_escaped,
      Json::array(),
      Json::object(),
      Json{{"b", 1}, {"a", Json::array({1, "two", nullptr, Json::object()})}, {"\x01key", "v"}},
      Json::binary({0, 1, 255}),
      Json{{"nested", Json{{"deeper", Json::array({Json::array({"x\n"})})}}}},
  };
  for (const Json& value : values) {
    std::string written = "prefix";
    append_json_text(written, value);
    EXPECT_EQ(written, "prefix" + value.dump(-1, ' ', false, Json::error_handler_t::replace))
        << value.dump(-1, ' ', true, Json::error_handler_t::replace).substr(0, 200);
  }
}

}  // namespace
}  // namespace kwenlo::shell
