// The bridge's one parse of a page call: shapes, malformed texts, the depth limit, NUL-safe
// texts both ways.
#include <gtest/gtest.h>

#include "platform/shell/bridge_message.hpp"

namespace kwenlo::shell {
namespace {

std::string message(const std::string& call) {
  return "kwenlo://localhost/index.html\n17\n" + call;
}

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(BridgeMessage, ReadsNameArgumentsAndAddress) {
  auto parsed = parse_bridge_message(message(R"({"cmd":"tray_show_window","args":{"a":[1]}})"));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->href, "kwenlo://localhost/index.html");
  EXPECT_EQ(parsed->name, "tray_show_window");
  EXPECT_EQ(std::get<Json>(parsed->args), (Json{{"a", {1}}}));

  auto bytes = parse_bridge_message(message(R"({"cmd":"b","bytes":"AQID+g=="})"));
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(std::get<RawBytes>(bytes->args), (RawBytes{1, 2, 3, 250}));

  auto no_args = parse_bridge_message(message(R"({"cmd":"get_bundle_info"})"));
  ASSERT_TRUE(no_args);
  EXPECT_EQ(std::get<Json>(no_args->args), Json::object());

  // A name with a NUL inside stays whole.
  auto nul = parse_bridge_message(message(R"({"cmd":"get_bundle_info\u0000x"})"));
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul->name, std::string("get_bundle_info\0x", 17));
}

TEST(BridgeMessage, MalformedTexts) {
  for (const std::string& text :
       {std::string("no newline"), std::string("href\nid only"), message("{"), message("[]"),
        message(R"({"args":{}})"), message(R"({"cmd":5})"), message(R"({"cmd":"x","bytes":1})"),
        message(std::string("{\"cmd\":\"x\",\"bytes\":\"AA\\u0000==\"}"))}) {
    auto parsed = parse_bridge_message(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), "malformed bridge message") << text;
  }
}

TEST(BridgeMessage, DepthLimitRefusesBeforeBuilding) {
  ASSERT_TRUE(parse_bridge_message(
      message(R"({"cmd":"c","args":{"v":)" + nested(kMaxArgumentDepth) + "}}")));
  const std::string refusal =
      "invalid args `v` for command `c`: arguments nested more than 128 levels deep";
  for (std::size_t depth : {kMaxArgumentDepth + 1, std::size_t{150'000}, std::size_t{1'000'000}}) {
    auto parsed =
        parse_bridge_message(message(R"({"cmd":"c","args":{"v":)" + nested(depth) + "}}"));
    ASSERT_FALSE(parsed) << depth;
    EXPECT_EQ(parsed.error(), refusal);
  }
  // Objects count as arrays do; unclosed nesting is refused the same way.
  std::string objects;
  for (int i = 0; i < 200; ++i) objects += "{\"k\":";
  auto deep_objects = parse_bridge_message(message(R"({"cmd":"c","args":{"v":)" + objects));
  ASSERT_FALSE(deep_objects);
  EXPECT_EQ(deep_objects.error(), refusal);
}

TEST(BridgeMessage, AnswersKeepTheirLength) {
  EXPECT_EQ(encode_bridge_answer(Json{{"a", "x\u00e9"}}), "1{\"a\":\"x\u00e9\"}");
  EXPECT_EQ(encode_bridge_answer(Json(nullptr)), "1null");
  const std::string with_nul("Command get_bundle_info\0x not found", 35);
  EXPECT_EQ(encode_bridge_answer(fail(with_nul)), "0" + with_nul);
  // Invalid UTF-8 in a value is replaced, not thrown on.
  EXPECT_EQ(encode_bridge_answer(Json("\xff")), "1\"\xef\xbf\xbd\"");
}

}  // namespace
}  // namespace kwenlo::shell
