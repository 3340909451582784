// The WebSocket client against a server nobody here wrote (python3-websockets): the subprotocol
// the server chose, a connection dropped without a close frame (1006), a frame with a reserved
// bit (one error), and a server that floods while the page takes nothing: the host stops
// reading at its bound, and gives the memory back once the page has taken everything.
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <thread>

#include "lib/services/net_common/channel_stream.hpp"
#include "lib/services/websocket/websocket_service.hpp"
#include "platform/net/websocket_client.hpp"
#include "platform/shell/channel.hpp"
#include "support/net/ws_peer.hpp"
#include "unit/net/page_stream_probe.hpp"
#include "unit/net/pending_settled.hpp"
#include "unit/net/resident_memory.hpp"
#include "unit/net/ws_session.hpp"

namespace kwenlo::net {
namespace {

using namespace std::chrono_literals;
using kwenlo::testing::Inbox;
using kwenlo::testing::resident_bytes;

using Session = kwenlo::testing::WsSession;

TEST(WebSocketPeer, ChosenSubprotocolAbnormalClosureAndOneErrorPerFault) {
  kwenlo::testing::WsPeer peer;
  NetLoop loop;
  Session chosen(loop, peer.url("/echo"), {.protocols = {"chat.v1", "chat.v3"}});
  EXPECT_EQ(chosen.opened.take(), "chat.v1");
  Session none(loop, peer.url("/echo"));
  EXPECT_EQ(none.opened.take(), "");

  Session dropped(loop, peer.url("/drop"));
  ASSERT_TRUE(dropped.opened.take());
  auto seen = dropped.until_closed();
  EXPECT_EQ(std::get<WsText>(seen.front()).text, "going");
  EXPECT_EQ(std::get<WsClosed>(seen.back()).code, 1006);

  Session reserved(loop, peer.url("/reserved"));
  ASSERT_TRUE(reserved.opened.take());
  seen = reserved.until_closed();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<WsError>(seen[0]));
  EXPECT_NE(std::get<WsClosed>(seen[1]).code, 0);
}

TEST(WebSocketPeer, AFloodWaitsInTheServerWhileThePageTakesNothing) {
  constexpr std::size_t kCount = 160;
  constexpr std::size_t kSize = 1 << 20;
  kwenlo::testing::WsPeer peer;
  NetLoop loop;
  auto websocket = std::make_shared<services::WebSocketService>(loop);
  auto hub = shell::ChannelHub::create(nullptr);
  auto stream = std::make_shared<services::ChannelStream>(hub->open("main", 3));
  const std::shared_ptr<shell::Channel> waiting = hub->open("main", 3);
  malloc_trim(0);
  const std::size_t before = resident_bytes();
  Inbox<Result<Json>> answers;
  websocket->connect(
      testing::page_call("main", "connect",
                         {{"url", peer.url("/flood?count=" + std::to_string(kCount) +
                                           "&size=" + std::to_string(kSize))}},
                         answers),
      [](const std::string&) { return true; }, stream);
  ASSERT_TRUE(answers.take());

  // The page is busy: nothing is taken until what waits has stopped growing.
  const std::size_t last = testing::pending_once_settled(*waiting, 500ms);
  EXPECT_GT(last, services::WebSocketService::kMaxPendingBytes);
  EXPECT_LE(last, services::WebSocketService::kMaxPendingBytes + 2 * kSize);
  EXPECT_LE(resident_bytes(), before + 96 * kSize) << "the host read ahead of the page";

  // The page takes everything; every message arrives, whole and in order.
  std::size_t messages = 0;
  bool ended = false;
  bool whole = true;
  Json close;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    const Json items = hub->take("main", 3);
    if (items.empty()) std::this_thread::sleep_for(1ms);
    for (const Json& item : items) {
      if (item.contains("e")) ended = true;
      if (!item.contains("m")) continue;
      const Json& m = item["m"];
      if (m["type"] == "Close") {
        close = m["data"];
        continue;
      }
      const auto& text = m["data"].get_ref<const std::string&>();
      whole = whole && text.size() == kSize && text.front() == char('a' + messages % 26);
      ++messages;
    }
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(whole);
  EXPECT_EQ(messages, kCount);
  EXPECT_EQ(close["code"], 1000);
  malloc_trim(0);
  EXPECT_LE(resident_bytes(), before + 16 * kSize) << "the host kept what the page took";
}

}  // namespace
}  // namespace kwenlo::net
