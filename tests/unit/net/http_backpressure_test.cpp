// A body of tens of megabytes read for a page that takes its chunks slowly: the service reads
// only as fast as the page takes, so what waits for the page stays bounded (the connection's
// flow control holds the server back meanwhile), and every byte arrives, in order. And a body
// without end that the page does not take at all, from nginx over HTTP/1.1 and HTTP/2: the
// host's memory stays put while the server waits.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "lib/services/http/http_service.hpp"
#include "lib/services/net_common/channel_stream.hpp"
#include "platform/shell/channel.hpp"
#include "support/net/nginx_server.hpp"
#include "support/net/test_server.hpp"
#include "support/net/tls_trust.hpp"
#include "unit/net/page_stream_probe.hpp"
#include "unit/net/pending_settled.hpp"
#include "unit/net/resident_memory.hpp"

namespace kwenlo::services {
namespace {

using namespace std::chrono_literals;

TEST(HttpBackPressure, ASlowPageHoldsTheReaderBack) {
  constexpr std::size_t kBody = 40u << 20;
  std::vector<char> body(kBody);
  for (std::size_t i = 0; i < kBody; ++i) body[i] = static_cast<char>((i * 31 + (i >> 16)) & 0xff);
  testing::TestServer server;
  server.handle("/big", [&](SoupServerMessage* message) {
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "application/octet-stream", SOUP_MEMORY_STATIC,
                                     body.data(), body.size());
  });
  net::NetLoop loop;
  auto http = std::make_shared<HttpService>(loop);
  auto hub = shell::ChannelHub::create(nullptr);
  auto stream = std::make_shared<ChannelStream>(hub->open("main", 7));
  // The hub's own count of what waits on the channel, seen through a second sending end.
  const std::shared_ptr<shell::Channel> waiting = hub->open("main", 7);
  testing::Inbox<Result<Json>> answers;
  http->fetch(testing::page_call("main", "fetch", {{"url", server.url("/big")}}, answers),
              [](const std::string&) { return true; });
  auto rid = answers.take();
  ASSERT_TRUE(rid) << rid.error();
  http->fetch_send(testing::page_call("main", "fetch_send", {{"rid", *rid}}, answers));
  ASSERT_TRUE(answers.take());
  http->fetch_read_body(testing::page_call("main", "fetch_read_body", {{"rid", *rid}}, answers),
                        stream);

  // The page: takes what waits and reads each run of bytes, at about 32 MB/s, far below what
  // the loopback delivers.
  std::size_t received = 0;
  std::size_t most_waiting = 0;
  bool same = true;
  bool ended = false;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!ended && std::chrono::steady_clock::now() < give_up) {
    most_waiting = std::max(most_waiting, waiting->pending_bytes());
    const Json items = hub->take("main", 7);
    if (items.empty()) std::this_thread::sleep_for(1ms);
    for (const Json& item : items) {
      if (item.contains("e")) ended = true;
      if (!item.contains("b")) continue;
      auto bytes = hub->take_bytes("main", item["b"].get<std::string>());
      ASSERT_TRUE(bytes);
      same = same && received + bytes->size() <= kBody &&
             std::memcmp(bytes->data(), body.data() + received, bytes->size()) == 0;
      received += bytes->size();
      std::this_thread::sleep_for(std::chrono::microseconds(bytes->size() / 32));
      most_waiting = std::max(most_waiting, waiting->pending_bytes());
    }
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(received, kBody);
  EXPECT_TRUE(same);
  EXPECT_LE(most_waiting, HttpService::kMaxPendingBytes + HttpService::kChunkBytes);
  EXPECT_EQ(answers.take(10s), Json(nullptr));
  EXPECT_EQ(http->open_requests(), 0u);
}

TEST(HttpBackPressure, AnUnreadBodyWaitsInTheServer) {
  // An upstream that sends zeros for as long as it is let, behind nginx.
  testing::RawServer endless([](int fd) {
    testing::read_request_head(fd);
    std::string block(64 * 1024, '\0');
    if (!testing::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n")) return;
    while (testing::write_all(fd, block)) {
    }
  });
  testing::NginxServer nginx(
      "location / { proxy_pass http://127.0.0.1:" + std::to_string(endless.port()) +
      "; proxy_buffering off; proxy_http_version 1.1; }\n");
  for (const std::string& url : {nginx.h1_url("/endless"), nginx.h2_url("/endless")}) {
    net::NetLoop loop;
    test_only::TlsTrustForTests::trust_only(loop, nginx.cert_pem());
    auto http = std::make_shared<HttpService>(loop);
    auto hub = shell::ChannelHub::create(nullptr);
    auto stream = std::make_shared<ChannelStream>(hub->open("main", 9));
    const std::shared_ptr<shell::Channel> waiting = hub->open("main", 9);
    malloc_trim(0);
    const std::size_t before = testing::resident_bytes();
    testing::Inbox<Result<Json>> answers;
    http->fetch(testing::page_call("main", "fetch", {{"url", url}}, answers),
                [](const std::string&) { return true; });
    auto rid = answers.take();
    ASSERT_TRUE(rid) << rid.error();
    http->fetch_send(testing::page_call("main", "fetch_send", {{"rid", *rid}}, answers));
    ASSERT_TRUE(answers.take()) << url;
    http->fetch_read_body(testing::page_call("main", "fetch_read_body", {{"rid", *rid}}, answers),
                          stream);

    // The page is busy: nothing is taken until what waits has stopped growing.
    const std::size_t last = testing::pending_once_settled(*waiting, 1s);
    EXPECT_GE(last, HttpService::kMaxPendingBytes) << url;
    EXPECT_LE(last, HttpService::kMaxPendingBytes + HttpService::kChunkBytes) << url;
    EXPECT_LE(testing::resident_bytes(), before + (32u << 20)) << url << ": the host read ahead";
    http->fetch_cancel(testing::page_call("main", "fetch_cancel", {{"rid", *rid}}, answers));
    EXPECT_EQ(answers.take(), Json(nullptr));
  }
}

}  // namespace
}  // namespace kwenlo::services
