// The page's WebSocket client service: scope refusal, echo of text and binary in order, the
// server's close, sending only on the page's own connections, and a gone page's connections.
#include "lib/services/websocket/websocket_service.hpp"
#include "lib/services/websocket/outgoing_message.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/net/test_server.hpp"
#include "unit/net/page_stream_probe.hpp"

namespace kwenlo::services {
namespace {

using testing::Inbox;
using testing::StreamEnd;
using testing::StreamProbe;

struct WsFixture : ::testing::Test {
  testing::TestServer server;
  net::NetLoop loop;
  // Initialized from `loop`, which is declared above and so already built; putting this member
  // first would hand the service an unbuilt loop.
  std::shared_ptr<WebSocketService> service = std::make_shared<WebSocketService>(loop);
  Inbox<Result<Json>> answers;
  UrlAllowed allowed = [](const std::string& url) { return url.starts_with("ws://127.0.0.1"); };

  // Sends a connect call as `page` and blocks for its one answer; an error is returned as is,
  // otherwise the answer must name no subprotocol and only its `id` is returned for later sends.
  Result<Json> connect(const std::string& url, std::shared_ptr<StreamProbe> stream,
                       const std::string& page = "main") {
    service->connect(testing::page_call(page, "connect", {{"url", url}}, answers), allowed, stream);
    auto answer = answers.take();
    if (!answer) return answer;
    EXPECT_EQ((*answer)["protocol"], "");
    return (*answer)["id"];
  }
  Result<Json> send(const Json& id, Json message, const std::string& page = "main") {
    service->send(testing::page_call(page, "send", {{"id", id}, {"message", message}}, answers));
    return answers.take();
  }
};

TEST_F(WsFixture, UrlOutsideTheScopeAndForbiddenHeadersAreRefused) {
  auto stream = std::make_shared<StreamProbe>();
  // The refusal names the whole URL that failed the scope check.
  EXPECT_EQ(connect("wss://elsewhere.example/ws", stream).error(),
            "websocket url not allowed on the configured scope: wss://elsewhere.example/ws");
  // Each name is refused as a forbidden header even on an allowed URL; headers are given as a list
  // of [name, value] pairs.
  for (const char* name : {"Origin", "Host", "Cookie", "Sec-WebSocket-Extensions"}) {
    service->connect(
        testing::page_call("main", "connect",
                           {{"url", server.websocket_url("/echo")},
                            {"headers", Json::array({Json::array({name, "x"})})}},
                           answers),
        allowed, std::make_shared<StreamProbe>());
    EXPECT_EQ(answers.take().error(),
              std::string("invalid args `headers` for command `connect`: forbidden header `") +
                  name + "`");
  }
}

TEST_F(WsFixture, EchoInOrderThenCloseFromThePage) {
  server.websocket_echo("/echo");
  auto stream = std::make_shared<StreamProbe>();
  auto id = connect(server.websocket_url("/echo"), stream);
  ASSERT_TRUE(id) << id.error();
  // A NUL inside a text is part of it.
  auto text = [](int i) { return "t" + std::to_string(i) + std::string("\0end", 4); };
  // All ten are sent before any is read, so the loop below checks the order the echoes arrived in.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(send(*id, {{"type", "Text"}, {"data", text(i)}}));
  }
  // Binary data goes out as a JSON array of byte values and comes back as net::Bytes rather than
  // Json.
  ASSERT_TRUE(send(*id, {{"type", "Binary"}, {"data", {1, 2, 3}}}));
  for (int i = 0; i < 10; ++i) {
    auto item = stream->items.take();
    ASSERT_TRUE(std::holds_alternative<Json>(item));
    EXPECT_EQ(std::get<Json>(item), (Json{{"type", "Text"}, {"data", text(i)}}));
  }
  auto binary = stream->items.take();
  ASSERT_TRUE(std::holds_alternative<net::Bytes>(binary));
  EXPECT_EQ(std::get<net::Bytes>(binary), (net::Bytes{1, 2, 3}));
  // A Ping from the page is answered with a Pong item on the stream; this wait is given five
  // seconds.
  ASSERT_TRUE(send(*id, {{"type", "Ping"}}));
  auto pong = stream->items.take(std::chrono::seconds(5));
  ASSERT_TRUE(std::holds_alternative<Json>(pong));
  EXPECT_EQ(std::get<Json>(pong)["type"], "Pong");
  // After the page's close, the stream gets the close back with code 1000, then StreamEnd, and the
  // service holds no connection.
  ASSERT_TRUE(send(*id, {{"type", "Close"}, {"data", {{"code", 1000}, {"reason", "done"}}}}));
  auto closed = stream->items.take();
  ASSERT_TRUE(std::holds_alternative<Json>(closed));
  EXPECT_EQ(std::get<Json>(closed)["type"], "Close");
  EXPECT_EQ(std::get<Json>(closed)["data"]["code"], 1000);
  EXPECT_TRUE(std::holds_alternative<StreamEnd>(stream->items.take()));
  EXPECT_EQ(service->open_connections(), 0u);
}

TEST_F(WsFixture, ServerCloseIsReportedAndOnlyTheOwningPageMaySend) {
  server.websocket_echo("/once", 1);
  auto stream = std::make_shared<StreamProbe>();
  auto id = connect(server.websocket_url("/once"), stream);
  ASSERT_TRUE(id);
  // The same text is expected for another page's send and for a send after the close, so a
  // connection the page does not own looks as if it did not exist.
  const std::string unknown = fmt::format("unknown connection id {}", id->get<std::uint64_t>());
  EXPECT_EQ(send(*id, {{"type", "Text"}, {"data", "x"}}, "other").error(), unknown);
  // An unknown type is refused with the list of the four accepted types.
  EXPECT_EQ(send(*id, {{"type", "Shout"}}).error(),
            "invalid args `message` for command `send`: unknown message type `Shout`, expected "
            "Text, Binary, Ping or Close");
  ASSERT_TRUE(send(*id, {{"type", "Text"}, {"data", "bye?"}}));
  // The echo of "bye?" comes first, then the server's own close with code 4000 and reason "bye".
  EXPECT_TRUE(std::holds_alternative<Json>(stream->items.take()));
  auto closed = std::get<Json>(stream->items.take());
  EXPECT_EQ(closed, (Json{{"type", "Close"}, {"data", {{"code", 4000}, {"reason", "bye"}}}}));
  EXPECT_TRUE(std::holds_alternative<StreamEnd>(stream->items.take()));
  EXPECT_EQ(send(*id, {{"type", "Text"}, {"data", "late"}}).error(), unknown);
}

TEST_F(WsFixture, FailedHandshakeAndGonePage) {
  auto refused = std::make_shared<StreamProbe>();
  // A path with no WebSocket endpoint fails the handshake, yet the probe still receives StreamEnd.
  EXPECT_FALSE(connect(server.websocket_url("/nothing-here"), refused));
  EXPECT_TRUE(std::holds_alternative<StreamEnd>(refused->items.take()));

  server.websocket_echo("/echo");
  auto a = std::make_shared<StreamProbe>();
  auto b = std::make_shared<StreamProbe>();
  ASSERT_TRUE(connect(server.websocket_url("/echo"), a, "gone"));
  ASSERT_TRUE(connect(server.websocket_url("/echo"), b, "stays"));
  // Dropping page "gone" closes only its connection, so one of the two remains.
  service->page_gone("gone");
  EXPECT_EQ(service->open_connections(), 1u);
}

TEST(WsOutgoing, BadMessagesAreRefusedWithTheArgumentTexts) {
  const std::string head = "invalid args `message` for command `send`: ";
  // Each detail is appended to `head`: codes 1005, 999 and 2000 are refused as close codes, and a
  // 124-byte reason is one over the 123-byte limit.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object(), "command send missing required key message"},
      {{{"message", "hello"}}, "invalid type: string \"hello\", expected a message {type, data}"},
      {{{"message", {{"type", "Text"}, {"data", 5}}}},
       "invalid type: integer `5`, expected a string"},
      {{{"message", {{"type", "Binary"}, {"data", 5}}}},
       "invalid type: integer `5`, expected a sequence of bytes"},
      {{{"message", {{"type", "Close"}, {"data", {{"code", 1005}}}}}},
       "invalid value: integer `1005`, expected a close code"},
      {{{"message", {{"type", "Close"}, {"data", {{"code", 999}}}}}},
       "invalid value: integer `999`, expected a close code"},
      {{{"message", {{"type", "Close"}, {"data", {{"code", 2000}}}}}},
       "invalid value: integer `2000`, expected a close code"},
      {{{"message",
         {{"type", "Close"}, {"data", {{"code", 1000}, {"reason", std::string(124, 'r')}}}}}},
       "invalid value: string \"" + std::string(124, 'r') +
           "\", expected a reason of at most 123 bytes"},
      {{{"message", {{"type", "Close"}, {"data", "soon"}}}},
       "invalid type: string \"soon\", expected {code, reason} or null"},
  };
  for (const auto& [args, detail] : cases) {
    auto read = read_outgoing(PageCall{"main", "send", args, {}});
    ASSERT_FALSE(read) << args.dump();
    EXPECT_EQ(read.error(), head + detail) << args.dump();
  }
  // A Close with a code but no reason is accepted and reads as WsClose with an empty reason.
  auto close = read_outgoing(
      PageCall{"main", "send", {{"message", {{"type", "Close"}, {"data", {{"code", 4000}}}}}}, {}});
  ASSERT_TRUE(close);
  EXPECT_EQ(std::get<WsClose>(*close).code, 4000);
  EXPECT_EQ(std::get<WsClose>(*close).reason, "");
}

}  // namespace
}  // namespace kwenlo::services
