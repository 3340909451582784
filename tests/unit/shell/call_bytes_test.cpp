// Bytes among a call's arguments: marks read by the bridge's reader and put in place (runs
// beside the text or base64 inside it), forged and broken marks refused, and the window's limit
// of bytes in flight.
#include <gtest/gtest.h>

#include "platform/shell/bridge_message.hpp"
#include "platform/shell/call_bytes.hpp"

namespace kwenlo::shell {
namespace {

// The value the host sees, with bytes written as {"bin": [...]} so that a table can name it.
Json shown(const std::variant<Json, RawBytes>& args) {
  if (const auto* raw = std::get_if<RawBytes>(&args)) return Json{{"raw", *raw}};
  Json value = std::get<Json>(args);
  std::function<void(Json&)> walk = [&walk](Json& v) {
    if (v.is_binary()) {
      v = Json{{"bin", static_cast<const std::vector<std::uint8_t>&>(v.get_binary())}};
    } else if (v.is_structured()) {
      for (auto& item : v) walk(item);
    }
  };
  walk(value);
  return value;
}

TEST(CallBytes, MarksBecomeTheBytesTheyStandFor) {
  const std::vector<RawBytes> runs = {{0, 255}, {}, {7, 8, 9}};
  struct Case {
    std::string args;  // the call's arguments as the page wrote them
    std::vector<RawBytes> runs;
    Json expected;  // what the host sees; a string: the refusal
  };
  const std::vector<Case> cases = {
      {R"({"data":{"kwenloBytes":0}})", runs, {{"data", {{"bin", {0, 255}}}}}},
      {R"({"m":{"type":"Binary","data":{"kwenloBytes":2}},"e":{"kwenloBytes":1}})",
       runs,
       {{"m", {{"type", "Binary"}, {"data", {{"bin", {7, 8, 9}}}}}},
        {"e", {{"bin", Json::array()}}}}},
      {R"({"list":[{"kwenloBytes":2},{"kwenloBytes":0},1]})",
       runs,
       {{"list", {{{"bin", {7, 8, 9}}}, {{"bin", {0, 255}}}, 1}}}},
      // Bytes as a whole, beside the text or as base64.
      {R"({"kwenloBytes":2})", runs, {{"raw", {7, 8, 9}}}},
      {R"({"kwenloBytes":"AAH/"})", {}, {{"raw", {0, 1, 255}}}},
      {R"({"data":{"kwenloBytes":""}})", {}, {{"data", {{"bin", Json::array()}}}}},
      // Objects with more members, or other keys, are the page's own data.
      {R"({"data":{"kwenloBytes":0,"more":1},"x":{"kwenlo":0}})",
       {},
       {{"data", {{"kwenloBytes", 0}, {"more", 1}}}, {"x", {{"kwenlo", 0}}}}},
      // Forged or broken marks.
      {R"({"data":{"kwenloBytes":3}})", runs, "malformed bridge message"},
      {R"({"data":{"kwenloBytes":0}})", {}, "malformed bridge message"},
      {R"({"a":{"kwenloBytes":0},"b":{"kwenloBytes":0}})", runs, "malformed bridge message"},
      {R"({"data":{"kwenloBytes":-1}})", runs, "malformed bridge message"},
      {R"({"data":{"kwenloBytes":1.5}})", runs, "malformed bridge message"},
      {R"({"data":{"kwenloBytes":null}})", runs, "malformed bridge message"},
      {R"({"data":{"kwenloBytes":"A!=="}})", {}, "malformed bridge message"},
      {R"({"data":{"kwenloBytes":"AAE"}})", {}, "malformed bridge message"},
  };
  BridgeMessageReader reader;
  for (const auto& c : cases) {
    const std::string body = R"({"cmd":"c","args":)" + c.args + "}";
    auto read = reader.read("hotbundle://localhost/", BridgeCallText{"5", body}, c.runs);
    if (c.expected.is_string()) {
      ASSERT_FALSE(read) << c.args;
      EXPECT_EQ(read.error(), c.expected.get<std::string>()) << c.args;
    } else {
      ASSERT_TRUE(read) << c.args << ": " << read.error();
      EXPECT_EQ(shown(read->args), c.expected) << c.args;
    }
  }
}

TEST(CallBytes, BytesInFlightStayWithinTheLimit) {
  BytesInFlight in_flight(1000);
  auto first = in_flight.hold(600);
  ASSERT_TRUE(first);
  auto second = in_flight.hold(400);
  ASSERT_TRUE(second);
  EXPECT_EQ(in_flight.held(), 1000u);
  auto third = in_flight.hold(1);
  ASSERT_FALSE(third);
  EXPECT_EQ(
      third.error(),
      "the page's calls in flight hold 1000 bytes; 1 more would pass the limit of 1000 bytes");
  // A hold gives its bytes back when it goes, moved or not.
  {
    auto moved = std::move(*first);
    EXPECT_EQ(in_flight.held(), 1000u);
  }
  EXPECT_EQ(in_flight.held(), 400u);
  EXPECT_TRUE(in_flight.hold(600));
  EXPECT_EQ(in_flight.held(), 400u);
  // One call alone may carry no more than the limit of a call, whatever the window allows.
  BytesInFlight roomy(kMaxCallBytes * 4);
  auto too_large = roomy.hold(kMaxCallBytes + 1);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), call_bytes_too_large_text(kMaxCallBytes + 1));
  EXPECT_TRUE(roomy.hold(kMaxCallBytes));
  EXPECT_EQ(roomy.held(), 0u);
}

}  // namespace
}  // namespace kwenlo::shell
