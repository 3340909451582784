// The page's HTTP client service: scope refusal, argument errors, a streamed round trip, cancel
// mid-body, ownership by page and dropping a page's requests.
#include "lib/services/http/http_service.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "lib/services/net_common/forbidden_request.hpp"
#include "support/net/test_server.hpp"
#include "unit/net/page_stream_probe.hpp"

namespace kwenlo::services {
namespace {

using testing::Inbox;
using testing::StreamEnd;
using testing::StreamProbe;

// The order of members matters. server exists before own reads its URL, and loop exists before
// service is made with it. allowed reads own through this at call time, so a test can reassign
// own.
struct HttpFixture : ::testing::Test {
  testing::TestServer server;
  net::NetLoop loop;
  std::shared_ptr<HttpService> service = std::make_shared<HttpService>(loop);
  Inbox<Result<Json>> answers;
  std::string own = server.url("/");
  UrlAllowed allowed = [this](const std::string& url) { return url.starts_with(own); };

  // Sends one command as the given page and blocks until its answer arrives. The stream is handed
  // only to fetch_read_body.
  Result<Json> call(const std::string& command, Json args, const std::string& page = "main",
                    std::shared_ptr<StreamProbe> stream = nullptr) {
    auto c = testing::page_call(page, command, std::move(args), answers);
    if (command == "fetch") service->fetch(std::move(c), allowed);
    if (command == "fetch_send") service->fetch_send(std::move(c));
    if (command == "fetch_read_body") service->fetch_read_body(std::move(c), stream);
    if (command == "fetch_cancel") service->fetch_cancel(std::move(c));
    if (command == "fetch_cancel_body") service->fetch_cancel_body(std::move(c));
    return answers.take();
  }
};

TEST_F(HttpFixture, UrlOutsideTheScopeIsRefusedWithTheUrl) {
  auto refused = call("fetch", {{"url", "https://elsewhere.example/x"}});
  EXPECT_EQ(refused.error(),
            "url not allowed on the configured scope: https://elsewhere.example/x");
  // The URL is refused before any request is opened.
  EXPECT_EQ(service->open_requests(), 0u);
}

TEST_F(HttpFixture, BadArgumentsAreAnsweredWithTheReadersTexts) {
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // Argument-reader errors carry the prefix "invalid args `key` for command `cmd`: ". Method
  // matching ignores case, as "trace" shows, but the error quotes the name as given. A malformed
  // method gets a text of its own.
  const std::vector<Case> cases = {
      {"fetch", Json::object(),
       "invalid args `url` for command `fetch`: command fetch missing required key url"},
      {"fetch",
       {{"url", 5}},
       "invalid args `url` for command `fetch`: invalid type: integer `5`, expected a string"},
      {"fetch",
       {{"url", own}, {"headers", Json::array({Json::array({"a"})})}},
       "invalid args `headers` for command `fetch`: invalid type: sequence, expected a [name, "
       "value] pair of strings"},
      {"fetch",
       {{"url", own}, {"headers", Json::array({Json::array({"Bad Name", "x"})})}},
       "invalid args `headers` for command `fetch`: invalid header `Bad Name`"},
      {"fetch",
       {{"url", own}, {"body", Json::array({1, 300})}},
       "invalid args `body` for command `fetch`: invalid value: integer `300`, expected a byte "
       "(0 to 255)"},
      {"fetch", {{"url", own}, {"method", "GET /x"}}, "invalid HTTP method: GET /x"},
      {"fetch",
       {{"url", own}, {"method", "CONNECT"}},
       "invalid args `method` for command `fetch`: forbidden method `CONNECT`"},
      {"fetch",
       {{"url", own}, {"method", "trace"}},
       "invalid args `method` for command `fetch`: forbidden method `trace`"},
      {"fetch",
       {{"url", own}, {"headers", Json::array({Json::array({"Transfer-Encoding", "chunked"})})}},
       "invalid args `headers` for command `fetch`: forbidden header `Transfer-Encoding`"},
      {"fetch_send",
       {{"rid", "1"}},
       "invalid args `rid` for command `fetch_send`: invalid type: string \"1\", expected u64"},
      {"fetch_send", {{"rid", 999}}, "unknown request id 999"},
      {"fetch_cancel",
       {{"rid", -1}},
       "invalid args `rid` for command `fetch_cancel`: invalid type: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_EQ(answer.error(), c.error);
  }
}

TEST(ForbiddenRequest, TheNamesAndMethodsABrowserForbids) {
  // forbidden_header also looks at the value. X-HTTP-Method-Override is refused when its value
  // lists a forbidden method, as "track" does here, but allowed for PATCH. Names match regardless
  // of case. "Proxyish" shows that starting with "Proxy" alone is not enough.
  const std::vector<std::tuple<std::string, std::string, bool>> headers = {
      {"Host", "evil.test", true},
      {"content-length", "0", true},
      {"Transfer-Encoding", "chunked", true},
      {"Cookie", "a=b", true},
      {"Origin", "https://evil.test", true},
      {"Proxy-Authorization", "x", true},
      {"sec-websocket-key", "x", true},
      {"Keep-Alive", "1", true},
      {"X-HTTP-Method-Override", "GET, track", true},
      {"X-HTTP-Method-Override", "PATCH", false},
      {"Authorization", "Bearer t", false},
      {"Content-Type", "application/json", false},
      {"X-Secret", "x", false},
      {"Proxyish", "x", false},
  };
  for (const auto& [name, value, forbidden] : headers) {
    EXPECT_EQ(forbidden_header(name, value), forbidden) << name << ": " << value;
  }
  // Forbidden methods also match regardless of case, as "Trace" shows.
  for (const auto& [method, forbidden] : std::vector<std::pair<std::string, bool>>{
           {"CONNECT", true}, {"Trace", true}, {"TRACK", true}, {"PATCH", false},
           {"OPTIONS", false}}) {
    EXPECT_EQ(forbidden_method(method), forbidden) << method;
  }
}

TEST_F(HttpFixture, RoundTripStreamsTheBodyAndFreesTheRequest) {
  // 3 MiB of repeating letters, large enough to need several chunks.
  std::string body(3 << 20, 'b');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  server.handle("/data", [&](SoupServerMessage* m) {
    soup_server_message_set_status(m, 200, nullptr);
    soup_server_message_set_response(m, "application/octet-stream", SOUP_MEMORY_COPY, body.data(),
                                     body.size());
  });
  // fetch only opens the request and answers with its id. fetch_send then answers with the head as
  // JSON.
  auto rid = call("fetch", {{"url", server.url("/data")}, {"method", "GET"}});
  ASSERT_TRUE(rid) << rid.error();
  auto head = call("fetch_send", {{"rid", *rid}});
  ASSERT_TRUE(head) << head.error();
  EXPECT_EQ((*head)["status"], 200);
  EXPECT_EQ((*head)["statusText"], "OK");
  EXPECT_EQ((*head)["url"], server.url("/data"));
  auto stream = std::make_shared<StreamProbe>();
  // fetch_read_body pushes the body into the stream as byte chunks followed by a StreamEnd. Its
  // own answer is taken here.
  auto done = call("fetch_read_body", {{"rid", *rid}}, "main", stream);
  ASSERT_TRUE(done) << done.error();
  std::string received;
  for (;;) {
    auto item = stream->items.take();
    if (std::holds_alternative<StreamEnd>(item)) break;
    const auto& chunk = std::get<net::Bytes>(item);
    EXPECT_LE(chunk.size(), HttpService::kChunkBytes);
    received.append(chunk.begin(), chunk.end());
  }
  EXPECT_EQ(received, body);
  // A fully read body frees its request.
  EXPECT_EQ(service->open_requests(), 0u);
}

TEST_F(HttpFixture, CancelMidBodyStopsTheStreamAndAnotherPageCannotTouchIt) {
  testing::RawServer slow([](int fd) {
    testing::read_request_head(fd);
    testing::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nfirst");
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
  });
  // allowed reads own at each call, so reassigning it admits the slow server.
  own = slow.url("/");
  auto rid = call("fetch", {{"url", slow.url("/")}});
  ASSERT_TRUE(rid);
  ASSERT_TRUE(call("fetch_send", {{"rid", *rid}}));
  // Another page knows nothing of this request.
  EXPECT_EQ(call("fetch_cancel", {{"rid", *rid}}, "other").error(),
            fmt::format("unknown request id {}", rid->get<std::uint64_t>()));
  auto stream = std::make_shared<StreamProbe>();
  Inbox<Result<Json>> read_answer;
  // Called directly with its own inbox, because call would block on an answer that comes only when
  // the read ends.
  service->fetch_read_body(
      testing::page_call("main", "fetch_read_body", {{"rid", *rid}}, read_answer), stream);
  auto first = stream->items.take();
  ASSERT_TRUE(std::holds_alternative<net::Bytes>(first));
  // fetch_cancel_body succeeds, the pending read fails with the cancel error, and the stream still
  // gets its StreamEnd.
  EXPECT_TRUE(call("fetch_cancel_body", {{"rid", *rid}}));
  auto read = read_answer.take();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "request cancelled");
  EXPECT_TRUE(std::holds_alternative<StreamEnd>(stream->items.take()));
  EXPECT_EQ(service->open_requests(), 0u);
  // Once cancelled, the id is gone even for its own page.
  EXPECT_EQ(call("fetch_send", {{"rid", *rid}}).error(),
            fmt::format("unknown request id {}", rid->get<std::uint64_t>()));
}

TEST_F(HttpFixture, RedirectOutOfTheScopeIsRefusedAndAGonePageLosesItsRequests) {
  testing::TestServer outside;
  const std::string target = outside.url("/");
  server.handle("/away", [&](SoupServerMessage* m) {
    soup_server_message_set_redirect(m, 302, target.c_str());
  });
  auto rid = call("fetch", {{"url", server.url("/away")}});
  ASSERT_TRUE(rid);
  // The redirect target fails the scope check, so the refusal is reported as the send's error.
  EXPECT_EQ(call("fetch_send", {{"rid", *rid}}).error(),
            "url not allowed on the configured scope: " + target);

  ASSERT_TRUE(call("fetch", {{"url", server.url("/a")}}, "gone"));
  ASSERT_TRUE(call("fetch", {{"url", server.url("/b")}}, "gone"));
  ASSERT_TRUE(call("fetch", {{"url", server.url("/c")}}, "stays"));
  // Requests count as open from fetch on, even unsent ones. Dropping "gone" removes both of its
  // requests and keeps the one owned by "stays".
  service->page_gone("gone");
  EXPECT_EQ(service->open_requests(), 1u);
}

}  // namespace
}  // namespace kwenlo::services
