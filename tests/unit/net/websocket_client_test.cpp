// The WebSocket client against real servers on 127.0.0.1: echo of text and binary over ws and
// wss, the server's close, and failures of the handshake.
#include "platform/net/websocket_client.hpp"

#include <gtest/gtest.h>

#include "support/net/test_cert.hpp"
#include "support/net/test_server.hpp"
#include "support/net/tls_trust.hpp"
#include "support/temp_dir.hpp"
#include "unit/net/net_wait.hpp"
#include "unit/net/ws_session.hpp"

namespace kwenlo::net {
namespace {

using kwenlo::testing::Inbox;
using kwenlo::testing::TestServer;

using Session = kwenlo::testing::WsSession;

// Both servers share one loop that trusts only the test certificate. Twenty texts and one binary
// are queued without waiting, and the echoes must return in the order sent.
TEST(WebSocketClient, EchoesTextAndBinaryInOrderOverWsAndWss) {
  kwenlo::testing::TempDir dir;
  const auto cert = kwenlo::testing::make_test_certificate(dir.path());
  TestServer plain;
  TestServer tls(cert.cert_pem, cert.key_pem);
  plain.websocket_echo("/echo");
  tls.websocket_echo("/echo");
  NetLoop loop;
  test_only::TlsTrustForTests::trust_only(loop, cert.cert_pem);
  for (TestServer* server : {&plain, &tls}) {
    Session session(loop, server->websocket_url("/echo"));
    // opened resolves once the handshake finishes, and it must succeed before anything is sent.
    ASSERT_TRUE(session.opened.take());
    for (int i = 0; i < 20; ++i) session.connection->send_text("message " + std::to_string(i));
    session.connection->send_binary(Bytes{0, 1, 2, 255});
    for (int i = 0; i < 20; ++i) {
      auto event = session.events.take();
      ASSERT_TRUE(std::holds_alternative<WsText>(event));
      EXPECT_EQ(std::get<WsText>(event).text, "message " + std::to_string(i));
    }
    auto binary = session.events.take();
    ASSERT_TRUE(std::holds_alternative<WsBinary>(binary));
    EXPECT_EQ(std::get<WsBinary>(binary).data, (Bytes{0, 1, 2, 255}));
    // A client-initiated close with 1000 ends with a WsClosed event carrying 1000.
    session.connection->close(1000, "done");
    auto closed = session.events.take();
    ASSERT_TRUE(std::holds_alternative<WsClosed>(closed));
    EXPECT_EQ(std::get<WsClosed>(closed).code, 1000);
  }
}

// websocket_echo with 1 echoes one message and then closes. The echo must reach the client before
// the WsClosed event carrying the server's code 4000 and reason "bye".
TEST(WebSocketClient, ServerCloseReachesTheClientWithCodeAndReason) {
  TestServer server;
  server.websocket_echo("/once", 1);
  NetLoop loop;
  Session session(loop, server.websocket_url("/once"));
  ASSERT_TRUE(session.opened.take());
  session.connection->send_text("last");
  auto echo = session.events.take();
  ASSERT_TRUE(std::holds_alternative<WsText>(echo));
  auto closed = session.events.take();
  ASSERT_TRUE(std::holds_alternative<WsClosed>(closed));
  EXPECT_EQ(std::get<WsClosed>(closed).code, 4000);
  EXPECT_EQ(std::get<WsClosed>(closed).reason, "bye");
}

TEST(WebSocketClient, HandshakeFailuresAreReported) {
  kwenlo::testing::TempDir dir;
  const auto cert = kwenlo::testing::make_test_certificate(dir.path());
  TestServer tls(cert.cert_pem, cert.key_pem);
  tls.websocket_echo("/echo");
  TestServer plain;
  plain.handle("/not-ws",
               [](SoupServerMessage* m) { soup_server_message_set_status(m, 404, nullptr); });
  NetLoop loop;  // does not trust the test certificate
  // The certificate check fails, and the error text must mention TLS.
  Session untrusted(loop, tls.websocket_url("/echo"));
  auto opened = untrusted.opened.take();
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("TLS"), std::string::npos) << opened.error();

  // A 404 in answer to the upgrade request fails the open.
  Session refused(loop, plain.websocket_url("/not-ws"));
  EXPECT_FALSE(refused.opened.take());

  Session wrong_scheme(loop, plain.url("/not-ws"));
  auto scheme = wrong_scheme.opened.take();
  ASSERT_FALSE(scheme);
  EXPECT_EQ(scheme.error(), "unsupported URL scheme: http");
}

}  // namespace
}  // namespace kwenlo::net
