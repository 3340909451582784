// The HTTP client against real servers on 127.0.0.1: plain and TLS, redirects under a check,
// timeouts, resets, huge headers and cancelling at each stage.
#include "platform/net/http_client.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "support/net/test_cert.hpp"
#include "support/net/test_server.hpp"
#include "support/net/tls_trust.hpp"
#include "support/temp_dir.hpp"
#include "unit/net/fetch_all.hpp"

namespace kwenlo::net {
namespace {

using kwenlo::testing::fetch_all;
using kwenlo::testing::Inbox;
using kwenlo::testing::RawServer;
using kwenlo::testing::TestServer;

// Sets the status and a text/plain body. The reason phrase is passed as null, which leaves libsoup
// to supply the standard one. SOUP_MEMORY_COPY makes libsoup copy the body, so the string_view may
// point at a string that goes away once the handler returns.
void answer(SoupServerMessage* message, unsigned status, std::string_view body) {
  soup_server_message_set_status(message, status, nullptr);
  soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, body.data(),
                                   body.size());
}

// Both servers get the same handler, so the only difference between the two passes is plain versus
// TLS transport.
TEST(HttpClient, RoundTripOverPlainAndTls) {
  kwenlo::testing::TempDir dir;
  const auto cert = kwenlo::testing::make_test_certificate(dir.path());
  TestServer plain;
  TestServer tls(cert.cert_pem, cert.key_pem);
  for (TestServer* server : {&plain, &tls}) {
    // The handler echoes the method, the X-Test request header and the request body, joined by
    // single spaces. It also adds an X-Answer response header, so both directions of headers are
    // checked.
    server->handle("/echo", [](SoupServerMessage* m) {
      SoupMessageBody* request = soup_server_message_get_request_body(m);
      std::string text = soup_server_message_get_method(m);
      text += " ";
      text += soup_message_headers_get_one(soup_server_message_get_request_headers(m), "X-Test");
      text += " ";
      // The body is appended by its length rather than read as a C string.
      text.append(request->data, request->length);
      soup_message_headers_append(soup_server_message_get_response_headers(m), "X-Answer", "yes");
      answer(m, 201, text);
    });
  }
  NetLoop loop;
  // Gives this loop the test certificate as its trust anchor. Without it, the TLS pass is refused
  // as in the next test.
  test_only::TlsTrustForTests::trust_only(loop, cert.cert_pem);
  for (TestServer* server : {&plain, &tls}) {
    HttpRequest request{.method = "POST",
                        .url = server->url("/echo"),
                        .headers = {{"X-Test", "42"}},
                        .body = Bytes{'h', 'i'}};
    // fetch_all waits for the head and then reads the whole body, returning both results.
    auto got = fetch_all(loop, request);
    ASSERT_TRUE(got.head) << got.head.error();
    EXPECT_EQ(got.head->status, 201u);
    // "Created" is the standard phrase libsoup fills in for 201, because answer passes no phrase.
    EXPECT_EQ(got.head->status_text, "Created");
    EXPECT_EQ(got.head->url, server->url("/echo"));
    // "POST 42 hi" is 4 + 1 + 2 + 1 + 2 = 10 bytes.
    EXPECT_EQ(got.head->content_length, 10);
    // The response headers are a sequence of name/value pairs, so the test looks for an exact pair
    // rather than a key.
    EXPECT_NE(std::find(got.head->headers.begin(), got.head->headers.end(),
                        std::pair<std::string, std::string>("X-Answer", "yes")),
              got.head->headers.end());
    ASSERT_TRUE(got.body);
    EXPECT_EQ(std::string(got.body->begin(), got.body->end()), "POST 42 hi");
  }
}

TEST(HttpClient, CertificateOutsideTheTrustStoreIsRefused) {
  kwenlo::testing::TempDir dir;
  const auto cert = kwenlo::testing::make_test_certificate(dir.path());
  TestServer tls(cert.cert_pem, cert.key_pem);
  tls.handle("/", [](SoupServerMessage* m) { answer(m, 200, "secret"); });
  // This is the same kind of certificate as above, but the loop is never told to trust it.
  NetLoop loop;  // the system's trust store only
  auto got = fetch_all(loop, {.url = tls.url("/")});
  ASSERT_FALSE(got.head);
  // Only the presence of "TLS" in the error is required, not the full text.
  EXPECT_NE(got.head.error().find("TLS"), std::string::npos) << got.head.error();
}

TEST(HttpClient, LargeBodyStreamsInChunks) {
  // 24 << 20 is 24 MiB. The value i * 7 % 251 repeats only every 251 bytes, so a dropped or
  // doubled chunk shifts the pattern. For example, i = 36 gives 252 % 251 = 1.
  std::string big(24 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  TestServer server;
  server.handle("/big", [&](SoupServerMessage* m) { answer(m, 200, big); });
  NetLoop loop;
  // With 256 KiB asked per read, the 24 MiB body takes at least 96 reads.
  auto got = fetch_all(loop, {.url = server.url("/big")}, nullptr, 256 * 1024);
  ASSERT_TRUE(got.body) << got.body.error();
  ASSERT_EQ(got.body->size(), big.size());
  // Using == inside EXPECT_TRUE keeps a failure from printing two 24 MiB strings.
  EXPECT_TRUE(std::string(got.body->begin(), got.body->end()) == big);
}

TEST(HttpClient, RedirectsAreCheckedBeforeTheyAreFollowed) {
  TestServer server;
  TestServer elsewhere;
  elsewhere.handle("/", [](SoupServerMessage* m) { answer(m, 200, "outside"); });
  server.handle("/inside", [](SoupServerMessage* m) { answer(m, 200, "inside"); });
  // The Location is relative, so it resolves against the same server and stays within scope.
  server.handle("/to-inside",
                [](SoupServerMessage* m) { soup_server_message_set_redirect(m, 302, "/inside"); });
  const std::string outside = elsewhere.url("/");
  server.handle("/to-outside", [outside](SoupServerMessage* m) {
    // The 307 points at a second server on another port, which falls outside own.
    soup_server_message_set_redirect(m, 307, outside.c_str());
  });
  std::vector<std::string> asked;
  const std::string own = server.url("/");
  // The check records every URL it is shown. It allows only URLs that start with this server's
  // root, and otherwise returns the refusal text.
  UrlCheck check = [&](const std::string& url) -> Result<void> {
    asked.push_back(url);
    if (url.starts_with(own)) return {};
    return fail("url not allowed on the configured scope: " + url);
  };
  NetLoop loop;
  auto followed = fetch_all(loop, {.url = server.url("/to-inside")}, check);
  ASSERT_TRUE(followed.body);
  // The head reports the final URL after the redirect, not the one that was asked.
  EXPECT_EQ(followed.head->url, server.url("/inside"));
  EXPECT_EQ(std::string(followed.body->begin(), followed.body->end()), "inside");

  auto refused = fetch_all(loop, {.url = server.url("/to-outside")}, check);
  ASSERT_FALSE(refused.head);
  // The check's error text comes back verbatim as the head's error.
  EXPECT_EQ(refused.head.error(), "url not allowed on the configured scope: " + outside);
  // Exactly two URLs were shown to the check, the two redirect targets. The starting URLs of both
  // fetches never reached it.
  EXPECT_EQ(asked, (std::vector<std::string>{server.url("/inside"), outside}));

  // Without redirections allowed the 3xx itself is the answer.
  auto unfollowed =
      fetch_all(loop, {.url = server.url("/to-outside"), .max_redirections = 0}, check);
  ASSERT_TRUE(unfollowed.head);
  // With max_redirections = 0 the client follows nothing, so the 307 is the answer.
  EXPECT_EQ(unfollowed.head->status, 307u);
}

TEST(HttpClient, BadServersEndInErrorsNotHangs) {
  // A server that never answers, one that resets mid-body, one with a huge header.
  RawServer stall([](int fd) {
    // Reads the request and then keeps the socket open without answering. read returns 0 only once
    // the client closes.
    kwenlo::testing::read_request_head(fd);
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
  });
  RawServer reset([](int fd) {
    kwenlo::testing::read_request_head(fd);
    // Announces 1,000,000 bytes but sends only 1000. It then resets after 50 ms, so the head
    // arrives before the body breaks.
    kwenlo::testing::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
    kwenlo::testing::write_all(fd, std::string(1000, 'x'));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kwenlo::testing::reset_connection(fd);
  });
  RawServer huge([](int fd) {
    kwenlo::testing::read_request_head(fd);
    // 4 << 20 puts a 4 MiB value in a single header line.
    kwenlo::testing::write_all(fd, "HTTP/1.1 200 OK\r\nX-Huge: " + std::string(4 << 20, 'h') +
                                       "\r\nContent-Length: 0\r\n\r\n");
  });
  NetLoop loop;
  // The 300 ms timeout covers the wait for the head, which never comes.
  auto stalled = fetch_all(loop, {.url = stall.url("/"), .timeout_ms = 300});
  ASSERT_FALSE(stalled.head);
  EXPECT_EQ(stalled.head.error(), "request timed out");

  // No timeout is given here; the reset alone has to end the read.
  auto broken = fetch_all(loop, {.url = reset.url("/")});
  ASSERT_TRUE(broken.head) << broken.head.error();
  // The head already succeeded, so the failure shows up only in the body result.
  ASSERT_FALSE(broken.body);

  // The 5 s timeout only bounds the case. The error expected is the head-size limit, not a
  // timeout.
  auto oversized = fetch_all(loop, {.url = huge.url("/"), .timeout_ms = 5000});
  ASSERT_FALSE(oversized.head);
  EXPECT_EQ(oversized.head.error(), "the response head is too large");
}

TEST(HttpClient, RequestsGoThroughTheProxyTheSystemNames) {
  // A proxy of the test's own: it answers every request itself and notes its request line.
  std::mutex lock;
  // seen is written by the server's handler and read by the test, so both sides take lock.
  std::vector<std::string> seen;
  RawServer proxy([&](int fd) {
    const std::string head = kwenlo::testing::read_request_head(fd);
    {
      std::lock_guard guard(lock);
      // Only the request line is kept, which is enough to tell whether a proxy was used.
      seen.push_back(head.substr(0, head.find("\r\n")));
    }
    kwenlo::testing::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nproxied");
  });
  const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
  // http_proxy is set before the loop is made and cleared only after the fetch has finished.
  ASSERT_EQ(::setenv("http_proxy", address.c_str(), 1), 0);
  NetLoop loop;
  // The .invalid top-level domain never resolves, so an answer can only come through the proxy.
  auto got = fetch_all(loop, {.url = "http://nowhere.invalid/page"});
  ::unsetenv("http_proxy");
  ASSERT_TRUE(got.head) << got.head.error();
  ASSERT_TRUE(got.body) << got.body.error();
  EXPECT_EQ(std::string(got.body->begin(), got.body->end()), "proxied");
  std::lock_guard guard(lock);
  // The absolute URL in the request line is the form a client sends to a proxy.
  EXPECT_EQ(seen, std::vector<std::string>{"GET http://nowhere.invalid/page HTTP/1.1"});
}

TEST(HttpClient, StalledBodyHitsTheIoTimeout) {
  RawServer stall_body([](int fd) {
    kwenlo::testing::read_request_head(fd);
    // The head announces 100 bytes, only "abc" follows, and then nothing more arrives.
    kwenlo::testing::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
  });
  // There is no per-request timeout here; only the loop's 1 s I/O timeout can end the stalled body
  // read.
  NetLoop loop(NetOptions{.io_timeout_seconds = 1});
  auto got = fetch_all(loop, {.url = stall_body.url("/")});
  ASSERT_TRUE(got.head);
  ASSERT_FALSE(got.body);
  // A stalled body reports the same text as a request that times out before its head.
  EXPECT_EQ(got.body.error(), "request timed out");
}

TEST(HttpClient, CancelAtEachStage) {
  RawServer slow([](int fd) {
    kwenlo::testing::read_request_head(fd);
    kwenlo::testing::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
  });
  NetLoop loop;
  // Before the head.
  auto early = HttpTransfer::start(loop, {.url = slow.url("/")}, nullptr);
  // Cancelling before head is even asked still makes head answer, with the cancel error.
  early->cancel();
  Inbox<Result<HttpHead>> heads;
  early->head([&](Result<HttpHead> h) { heads.put(std::move(h)); });
  // take blocks until the callback has put its result.
  auto head = heads.take();
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "request cancelled");

  // During a body read that waits on the stalled server.
  auto mid = HttpTransfer::start(loop, {.url = slow.url("/")}, nullptr);
  mid->head([&](Result<HttpHead> h) { heads.put(std::move(h)); });
  ASSERT_TRUE(heads.take());
  Inbox<Result<Bytes>> chunks;
  mid->read(1 << 16, [&](Result<Bytes> c) { chunks.put(std::move(c)); });
  auto first = chunks.take();
  ASSERT_TRUE(first);
  // The first read returns the 3 bytes "abc" that the server sent with its head.
  EXPECT_EQ(first->size(), 3u);
  mid->read(1 << 16, [&](Result<Bytes> c) { chunks.put(std::move(c)); });
  // The second read finds nothing buffered. The 50 ms pause lets it be waiting on the server
  // before cancel arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  mid->cancel();
  auto stopped = chunks.take();
  ASSERT_FALSE(stopped);
  // The pending read is answered with the cancel error rather than left hanging.
  EXPECT_EQ(stopped.error(), "request cancelled");
}

}  // namespace
}  // namespace kwenlo::net
