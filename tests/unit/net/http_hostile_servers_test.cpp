// The HTTP client against servers nobody here wrote and against servers that misbehave: Debian's
// nginx over HTTP/2 and HTTP/1.1 with TLS (in front of scripted upstreams that stall, go silent
// or cut a body off), a server that cuts a chunked body, one that needs six connections at once,
// and certificates with one fault each.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "platform/net/http_client.hpp"
#include "support/net/nginx_server.hpp"
#include "support/net/test_cert.hpp"
#include "support/net/test_server.hpp"
#include "support/net/tls_trust.hpp"
#include "support/temp_dir.hpp"
#include "unit/net/fetch_all.hpp"

namespace kwenlo::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using kwenlo::testing::fetch_all;
using kwenlo::testing::Inbox;
using kwenlo::testing::RawServer;

// Reads until the peer closes or an error occurs, which keeps the connection open without ever
// answering.
void drain(int fd) {
  char c;
  while (::read(fd, &c, 1) > 0) {
  }
}

// Upstreams that nginx stands in front of.
struct Upstreams {
  // Never answers, so anything proxied to it waits for its head.
  RawServer stall{[](int fd) {
    kwenlo::testing::read_request_head(fd);
    drain(fd);
  }};
  RawServer silent{[](int fd) {
    kwenlo::testing::read_request_head(fd);
    // Announces 100000 bytes and sends only the 10 bytes of "first part".
    kwenlo::testing::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nfirst part");
    drain(fd);
  }};
  // A chunked body that ends with a close instead of its final chunk.
  RawServer cut{[](int fd) {
    kwenlo::testing::read_request_head(fd);
    kwenlo::testing::write_all(
        fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
    ::shutdown(fd, SHUT_WR);
    drain(fd);
  }};

  // Builds the nginx location blocks. proxy_buffering off passes upstream bytes on as they arrive.
  // A 60 s upstream read timeout is longer than any client timeout used here, so the client ends
  // each wait first.
  std::string locations() const {
    auto proxy = [](const char* path, const RawServer& to) {
      return std::string("location ") + path +
             " { proxy_pass http://127.0.0.1:" + std::to_string(to.port()) +
             "; proxy_buffering off; proxy_http_version 1.1; proxy_read_timeout 60s; }\n";
    };
    // /proto answers with the protocol nginx saw. /loop redirects to itself forever.
    return "location /proto { return 200 $server_protocol; }\n"
           "location /loop { return 302 /loop; }\n" +
           proxy("/stall", stall) + proxy("/silent", silent) + proxy("/cut", cut);
  }
};

struct NginxFixture : ::testing::Test {
  // Members are made in declaration order, so the upstreams already have their ports when nginx's
  // configuration is built from them.
  Upstreams upstreams;
  kwenlo::testing::NginxServer nginx{upstreams.locations()};

  void trust(NetLoop& loop) { test_only::TlsTrustForTests::trust_only(loop, nginx.cert_pem()); }
  static std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
};

TEST_F(NginxFixture, TimeoutAndAbortBeforeTheHeadAnswerAtTheAskedTimeOverHttp2) {
  NetLoop loop;
  trust(loop);
  // The connection is up and speaks HTTP/2 before the cases share it.
  auto proto = fetch_all(loop, {.url = nginx.h2_url("/proto")});
  ASSERT_TRUE(proto.body) << (proto.head ? proto.body.error() : proto.head.error());
  ASSERT_EQ(text(*proto.body), "HTTP/2.0");

  const auto asked = 800ms;
  const auto began = Clock::now();
  auto timed =
      HttpTransfer::start(loop, {.url = nginx.h2_url("/stall"), .timeout_ms = 800}, nullptr);
  Inbox<Result<HttpHead>> heads;
  timed->head([&](Result<HttpHead> head) { heads.put(std::move(head)); });
  // The 5 s limit on take keeps a hang from blocking the test.
  auto head = heads.take(5s);
  const auto took = Clock::now() - began;
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "request timed out");
  EXPECT_GE(took, asked);
  // The timeout must fire no earlier than 800 ms and no later than 1300 ms after the start.
  EXPECT_LE(took, asked + 500ms);

  auto aborted = HttpTransfer::start(loop, {.url = nginx.h2_url("/stall")}, nullptr);
  // The pause lets the request reach nginx and wait on the stalled upstream before cancel is
  // called.
  std::this_thread::sleep_for(300ms);
  const auto cancelled_at = Clock::now();
  aborted->cancel();
  aborted->head([&](Result<HttpHead> h) { heads.put(std::move(h)); });
  auto stopped = heads.take(5s);
  // The cancel has to be answered within 500 ms.
  EXPECT_LE(Clock::now() - cancelled_at, 500ms);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "request cancelled");

  // Both are freed at once, though libsoup still waits for a frame on their streams.
  std::weak_ptr<HttpTransfer> first = timed;
  std::weak_ptr<HttpTransfer> second = aborted;
  timed.reset();
  aborted.reset();
  const auto deadline = Clock::now() + 500ms;
  while ((!first.expired() || !second.expired()) && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(second.expired());
}

TEST_F(NginxFixture, ResetAndSilentBodiesEndInErrors) {
  struct Case {
    std::string url;
    unsigned io_timeout_seconds;
    std::string error;
  };
  const std::vector<Case> cases = {
      // nginx resets the stream when its upstream cuts the body off: told at once.
      {nginx.h2_url("/cut"), 30, "the server reset the stream"},
      // Nothing more arrives: the read ends after the I/O timeout.
      {nginx.h2_url("/silent"), 1, "request timed out"},
      {nginx.h1_url("/silent"), 1, "request timed out"},
  };
  for (const auto& c : cases) {
    // Each case gets its own loop because the I/O timeout is fixed per loop.
    NetLoop loop(NetOptions{.io_timeout_seconds = c.io_timeout_seconds});
    trust(loop);
    const auto began = Clock::now();
    // Reads in 64 KiB pieces, with 5 s bounding the fetch.
    auto got = fetch_all(loop, {.url = c.url}, nullptr, 64 * 1024, 5s);
    ASSERT_TRUE(got.head) << c.url << ": " << got.head.error();
    ASSERT_FALSE(got.body) << c.url;
    EXPECT_EQ(got.body.error(), c.error) << c.url;
    // Even the timed-out cases must finish well within 3 s of their 1 s I/O timeout.
    EXPECT_LE(Clock::now() - began, 3s) << c.url;
  }
}

TEST_F(NginxFixture, ACutChunkedBodyFailsWhereACompleteOneEnds) {
  // Servers of our own that end their chunked body with or without its final chunk, and
  // announce the close or keep the connection.
  auto chunked = [](std::string head, bool final_chunk) {
    // Each server sends the chunked head plus any extra header lines and one 5-byte "hello" chunk.
    // It adds the terminating zero chunk only if asked, then half-closes.
    return RawServer([head, final_chunk](int fd) {
      kwenlo::testing::read_request_head(fd);
      kwenlo::testing::write_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + head +
                                         "\r\n5\r\nhello\r\n" + (final_chunk ? "0\r\n\r\n" : ""));
      ::shutdown(fd, SHUT_WR);
      drain(fd);
    });
  };
  RawServer whole = chunked("", true);
  RawServer whole_then_close = chunked("Connection: close\r\n", true);
  RawServer cut_announced = chunked("Connection: close\r\n", false);
  NetLoop loop;
  trust(loop);
  struct Case {
    std::string url;
    bool complete;
  };
  // Covers a cut body three ways: through nginx over HTTP/1.1, straight from the upstream, and
  // with Connection: close announced. All three fail. Complete bodies pass whether or not the
  // close is announced.
  for (const Case& c : std::vector<Case>{{nginx.h1_url("/cut"), false},
                                         {upstreams.cut.url("/cut"), false},
                                         {cut_announced.url("/cut"), false},
                                         {whole.url("/whole"), true},
                                         {whole_then_close.url("/whole"), true}}) {
    auto got = fetch_all(loop, {.url = c.url});
    ASSERT_TRUE(got.head) << c.url << ": " << got.head.error();
    if (c.complete) {
      ASSERT_TRUE(got.body) << c.url << ": " << got.body.error();
      EXPECT_EQ(text(*got.body), "hello");
    } else {
      ASSERT_FALSE(got.body) << c.url;
      // All three cut cases share the same error text.
      EXPECT_EQ(got.body.error(), "Connection terminated unexpectedly") << c.url;
    }
  }
}

TEST_F(NginxFixture, ARedirectLoopRejectsUnlessRedirectsAreHandedBack) {
  NetLoop loop;
  trust(loop);
  for (const std::string& url : {nginx.h2_url("/loop"), nginx.h1_url("/loop")}) {
    // Five redirections are allowed, but /loop never ends, so the client gives up with an error
    // instead of a head.
    auto looped = fetch_all(loop, {.url = url, .max_redirections = 5});
    ASSERT_FALSE(looped.head) << url;
    EXPECT_EQ(looped.head.error(), "too many redirects");
    // With zero redirections allowed, the 302 itself is handed back as the head.
    auto handed_back = fetch_all(loop, {.url = url, .max_redirections = 0});
    ASSERT_TRUE(handed_back.head) << url << ": " << handed_back.head.error();
    EXPECT_EQ(handed_back.head->status, 302u);
  }
}

TEST(HttpConnections, SixRequestsToOneHostRunAtOnce) {
  // Each request is held until six are in, or for at most two seconds.
  constexpr int kAtOnce = 6;
  std::mutex lock;
  std::condition_variable all_in;
  int arrived = 0;
  int most = 0;
  RawServer server([&](int fd) {
    kwenlo::testing::read_request_head(fd);
    {
      std::unique_lock guard(lock);
      // arrived is never decremented, so most ends as the largest count it reached.
      most = std::max(most, ++arrived);
      all_in.notify_all();
      // The sixth arrival wakes every handler that is waiting. Otherwise each handler stops
      // waiting after 2 s and answers anyway.
      all_in.wait_for(guard, 2s, [&] { return arrived >= kAtOnce; });
    }
    kwenlo::testing::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    drain(fd);
  });
  NetLoop loop;
  std::vector<std::shared_ptr<HttpTransfer>> transfers;
  Inbox<Result<HttpHead>> heads;
  // All six transfers are started before any head is taken, and their callbacks share one inbox.
  for (int i = 0; i < kAtOnce; ++i) {
    transfers.push_back(
        HttpTransfer::start(loop, {.url = server.url("/" + std::to_string(i))}, nullptr));
    transfers.back()->head([&](Result<HttpHead> h) { heads.put(std::move(h)); });
  }
  for (int i = 0; i < kAtOnce; ++i) EXPECT_TRUE(heads.take(10s));
  std::lock_guard guard(lock);
  EXPECT_EQ(most, kAtOnce);
}

TEST(HttpTls, EachCertificateFaultHasItsOwnText) {
  struct Case {
    const char* what;
    kwenlo::testing::LeafOptions leaf;
    bool trusted;
    std::string text;
  };
  // One day in seconds; the validity offsets are given in seconds.
  const long day = 24 * 3600;
  const std::vector<Case> cases = {
      {"expired",
       {.valid_from_seconds = -3 * day, .valid_to_seconds = -day},
       true,
       "TLS certificate expired"},
      {"not yet valid",
       {.valid_from_seconds = day, .valid_to_seconds = 3 * day},
       true,
       "TLS certificate not yet valid"},
      {"another host",
       {.names = "DNS:elsewhere.test"},
       true,
       "TLS certificate issued for another host"},
      {"unknown issuer", {}, false, "TLS certificate not trusted: unknown issuer or self-signed"},
  };
  for (const auto& c : cases) {
    kwenlo::testing::TempDir dir;
    const auto chain = kwenlo::testing::make_test_chain(dir.path(), c.leaf);
    // The server presents the leaf certificate, which the chain's CA issued.
    kwenlo::testing::TestServer server(chain.leaf.cert_pem, chain.leaf.key_pem);
    NetLoop loop;
    if (c.trusted) test_only::TlsTrustForTests::trust_only(loop, chain.ca_pem);
    auto got = fetch_all(loop, {.url = server.url("/")});
    ASSERT_FALSE(got.head) << c.what;
    EXPECT_EQ(got.head.error(), c.text) << c.what;
  }
}

}  // namespace
}  // namespace kwenlo::net
