// The head of a response as libcurl hands it over line by line: status line, fields, folded
// lines, informational heads skipped, and the bound on its size.
#include "platform/net/response_head.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kwenlo::net {
namespace {

// Each case feeds its lines in order to a fresh ResponseHead, with the CRLF kept as libcurl
// delivers them. Only the final line may report Complete, and exactly once, so the blank line that
// ends a 100 or 103 head must not count as the end of the head.
TEST(ResponseHead, ReadsTheFinalHeadLineByLine) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    unsigned status;
    std::string reason;
    HeaderList headers;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 with fields",
       {"HTTP/1.1 404 Not Found\r\n", "Content-Type: text/plain\r\n", "X-A:  spaced  \r\n", "\r\n"},
       404,
       "Not Found",
       {{"Content-Type", "text/plain"}, {"X-A", "spaced"}}},
      {"HTTP/2 has no reason",
       {"HTTP/2 200 \r\n", "content-length: 3\r\n", "\r\n"},
       200,
       "",
       {{"content-length", "3"}}},
      {"informational heads are skipped",
       {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 103 Early Hints\r\n", "Link: </a>\r\n",
        "\r\n", "HTTP/1.1 201 Created\r\n", "Location: /n\r\n", "\r\n"},
       201,
       "Created",
       {{"Location", "/n"}}},
      {"a folded line continues its field; a line without a name is skipped",
       {"HTTP/1.1 200 OK\r\n", "X-Long: one\r\n", "\ttwo\r\n", "no colon here\r\n", ": empty\r\n",
        "\r\n"},
       200,
       "OK",
       {{"X-Long", "one two"}}},
  };
  // Checks 315 and 316 together mean every earlier line returned something other than Complete.
  for (const auto& c : cases) {
    ResponseHead head;
    std::vector<ResponseHead::Step> steps;
    for (const auto& line : c.lines) steps.push_back(head.add(line));
    EXPECT_EQ(steps.back(), ResponseHead::Step::Complete) << c.what;
    EXPECT_EQ(std::count(steps.begin(), steps.end(), ResponseHead::Step::Complete), 1) << c.what;
    EXPECT_EQ(head.status(), c.status) << c.what;
    EXPECT_EQ(head.reason(), c.reason) << c.what;
    EXPECT_EQ(head.headers(), c.headers) << c.what;
  }
}

// find matches field names without regard to case and returns nullptr for a field that is absent.
TEST(ResponseHead, FindsAFieldInAnyCaseAndRefusesAHugeHead) {
  ResponseHead head;
  head.add("HTTP/1.1 200 OK\r\n");
  head.add("Content-Length: 12\r\n");
  ASSERT_NE(head.find("content-length"), nullptr);
  EXPECT_EQ(*head.find("CONTENT-LENGTH"), "12");
  EXPECT_EQ(head.find("Content-Type"), nullptr);
  const std::string field = "X-Big: " + std::string(1000, 'b') + "\r\n";
  ResponseHead::Step step = ResponseHead::Step::More;
  std::size_t lines = 0;
  // The cap of 1000 lines keeps the loop finite if no bound is ever reported.
  while (step == ResponseHead::Step::More && lines < 1000) {
    step = head.add(field);
    ++lines;
  }
  EXPECT_EQ(step, ResponseHead::Step::TooLarge);
  // Each line is 7 + 1000 + 2 = 1009 bytes, so the head may hold at most one line past kMaxBytes,
  // the one that crosses it. The status line and Content-Length line are not counted in `lines`.
  EXPECT_LE(lines * field.size(), ResponseHead::kMaxBytes + field.size());
}

}  // namespace
}  // namespace kwenlo::net
