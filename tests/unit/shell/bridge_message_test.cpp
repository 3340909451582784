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

  EXPECT_EQ(parsed->id, "17");
  EXPECT_EQ(split_bridge_message(message("{"))->calls.front().id, "17");

  // A name with a NUL inside stays whole.
  auto nul = parse_bridge_message(message(R"({"cmd":"get_bundle_info\u0000x"})"));
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul->name, std::string("get_bundle_info\0x", 17));
}

TEST(BridgeMessage, ArgumentsReadAsTheJsonLibraryReadsThem) {
  // Strings move out of the reader's buffer and containers are built by hand: every kind of
  // value, nesting in both orders, escapes, duplicate keys and a long string come out as the
  // library's own parse has them.
  const std::string long_text(1 << 20, 'x');
  for (const std::string& args :
       {std::string(R"({})"),
        std::string(R"({"a":null,"b":true,"c":false,"d":-5,"e":18446744073709551615,"f":1.5e3})"),
        std::string(
            R"({"s":"t\u00e9\n\"\\\ud83d\ude00","empty":"","arr":[[],{},[1,[2,{"k":[3]}]],"x"]})"),
        std::string(R"({"o":{"p":{"q":{"r":"deep"}},"list":[{"a":1},{"a":2}]},"dup":1,"dup":2})"),
        R"({"big":")" + long_text + R"(","after":"y"})"}) {
    auto parsed = parse_bridge_message(message(R"({"cmd":"c","args":)" + args + "}"));
    ASSERT_TRUE(parsed) << args.substr(0, 80);
    EXPECT_EQ(std::get<Json>(parsed->args), Json::parse(args)) << args.substr(0, 80);
  }
  // Numbers keep the library's kinds too (an integer without a sign is unsigned), the ones
  // beyond 64 bits included.
  const std::string numbers =
      R"([-0,0,-1,7,9223372036854775807,9223372036854775808,18446744073709551615,)"
      R"(18446744073709551616,-9223372036854775808,-9223372036854775809,-0.0,1e-300,2.5])";
  auto parsed = parse_bridge_message(message(R"({"cmd":"c","args":{"n":)" + numbers + "}}"));
  ASSERT_TRUE(parsed);
  const Json ours = std::get<Json>(parsed->args)["n"];
  const Json library = Json::parse(numbers);
  ASSERT_EQ(ours.size(), library.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].type(), library[i].type()) << i;
    EXPECT_EQ(ours[i].dump(), library[i].dump()) << i;
  }
}

TEST(BridgeMessage, OneReaderReadsMessagesOfEverySizeInTurn) {
  // The reader keeps its buffers between messages and gives back unusually large ones: what it
  // reads never depends on what it read before.
  BridgeMessageReader reader;
  for (std::size_t size : {std::size_t{1} << 20, std::size_t{3}, std::size_t{6} << 20,
                           std::size_t{10}, std::size_t{1} << 20}) {
    const std::string text(size, static_cast<char>('a' + size % 26));
    const std::string body = R"({"cmd":"c","args":{"t":")" + text + R"("}})";
    auto parsed = reader.read("kwenlo://localhost/", {.id = "17", .body = body});
    ASSERT_TRUE(parsed) << size;
    EXPECT_EQ(std::get<Json>(parsed->args)["t"].get_ref<const std::string&>(), text) << size;
    const std::string broken = R"({"cmd":"c","args":{"t":")" + text + R"(}})";
    auto refused = reader.read("kwenlo://localhost/", {.id = "17", .body = broken});
    ASSERT_FALSE(refused) << size;
    EXPECT_EQ(refused.error(), "malformed bridge message");
  }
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
  // Without an address and a call id in front there is no call to answer.
  for (const std::string& text : {std::string("no newline"), std::string("href\nid only"),
                                  std::string("href\n\n{\"cmd\":\"x\"}")}) {
    EXPECT_FALSE(split_bridge_message(text)) << text;
  }
  // A call without an id is refused on its own; a message of several calls is not one call.
  BridgeMessageReader reader;
  EXPECT_EQ(reader.read("h", {.id = "", .body = R"({"cmd":"x"})"}).error(),
            "malformed bridge message");
  EXPECT_EQ(parse_bridge_message(message("{\"cmd\":\"x\"}\n18\n{\"cmd\":\"y\"}")).error(),
            "malformed bridge message");
}

TEST(BridgeMessage, SplitsAMessageIntoItsCalls) {
  using Calls = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string text;
    Calls calls;
  };
  const Case cases[] = {
      {"h\n1\n{\"cmd\":\"a\"}", {{"1", "{\"cmd\":\"a\"}"}}},
      {"h\n1\n{}\n2\n[]\n30\n", {{"1", "{}"}, {"2", "[]"}, {"30", ""}}},
      // A line break inside a call's JSON ends it: what follows reads as further calls.
      {"h\n1\n{\"cmd\":\n\"a\"}", {{"1", "{\"cmd\":"}, {"\"a\"}", ""}}},
      {"h\n1\n{}\n\n{}\n2", {{"1", "{}"}, {"", "{}"}, {"2", ""}}},
      {"h\n1\n", {{"1", ""}}},
      {std::string("h\n1\n{\0}\n2\n\0", 11),
       {{"1", std::string("{\0}", 3)}, {"2", std::string(1, '\0')}}},
  };
  for (const auto& c : cases) {
    auto split = split_bridge_message(c.text);
    ASSERT_TRUE(split) << c.text;
    EXPECT_EQ(split->href, "h");
    Calls got;
    for (const auto& call : split->calls) got.emplace_back(call.id, call.body);
    EXPECT_EQ(got, c.calls) << c.text;
  }
  // Up to the limit of calls a message may carry, and no further.
  std::string many = "h";
  for (std::size_t i = 1; i <= kMaxCallsPerMessage; ++i) many += "\n" + std::to_string(i) + "\n{}";
  ASSERT_TRUE(split_bridge_message(many));
  EXPECT_EQ(split_bridge_message(many)->calls.size(), kMaxCallsPerMessage);
  EXPECT_FALSE(split_bridge_message(many + "\n65\n{}"));
  // One call as the engine extension passes it, beside its frame's address: an id line and one
  // JSON line, nothing more.
  const std::pair<std::string, std::string> one_call[] = {
      {"1\n{\"cmd\":\"a\"}", "1|{\"cmd\":\"a\"}"},
      {"1\n", "1|"},
      {"\n{}", "|{}"},
      {std::string("7\n{\0}", 5), std::string("7|{\0}", 5)},
      {"no line", "-"},
      {"1\n{}\n2\n{}", "-"},
      {"1\n{\"cmd\":\n\"a\"}", "-"},
  };
  for (const auto& [text, expected] : one_call) {
    const auto call = split_bridge_call(text);
    EXPECT_EQ(call ? std::string(call->id) + "|" + std::string(call->body) : "-", expected) << text;
  }
  // The request for the rest of a message's answers, and texts that are not one.
  EXPECT_EQ(bridge_collect_number("h\n~7"), 7u);
  EXPECT_EQ(bridge_collect_number("h\n~9007199254740993"), 9007199254740993u);
  for (const std::string text :
       {"h\n~", "h\n~0", "h\n~07", "h\n~7\n", "h\n~x", "h\n7", "~7", "h\n~123456789012345678"}) {
    EXPECT_FALSE(bridge_collect_number(text)) << text;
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

TEST(BridgeMessage, AnswersCarryTheCallIdAndKeepTheirLength) {
  const std::string with_nul("Command get_bundle_info\0x not found", 35);
  struct Case {
    Result<Json> answer;
    std::string text;
  };
  const Case cases[] = {
      {Json{{"a", "x\u00e9"}}, "17\n1{\"a\":\"x\u00e9\"}"},
      {Json(nullptr), "17\n1null"},
      {fail(with_nul), "17\n0" + with_nul},
      // Invalid UTF-8 in a value is replaced, not thrown on.
      {Json("\xff"), "17\n1\"\xef\xbf\xbd\""},
  };
  // One buffer for every answer, as the bridge keeps it: each answer replaces the one before,
  // a long one included.
  std::string out;
  encode_bridge_answer(out, "17", Json(std::string(100000, 'z')));
  EXPECT_EQ(out, "17\n1\"" + std::string(100000, 'z') + "\"");
  for (const auto& c : cases) {
    encode_bridge_answer(out, "17", c.answer);
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace
}  // namespace kwenlo::shell
