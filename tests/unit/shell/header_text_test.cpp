// Header values made from a template read as the fixed text with their parts inserted, whichever
// buffer holds them, however many are alive at once; the fixed text itself is never copied for a
// value that has no parts, and a buffer is lent again once its value has ended.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/shell/header_text.hpp"

namespace kwenlo::shell {
namespace {

const std::string kPolicy = "a; script-src 'self'; style-src x";

TEST(HeaderTemplate, ValuesReadAsTheTextWithTheirPartsInserted) {
  struct Case {
    std::vector<std::size_t> places;
    std::vector<std::string_view> parts;
    std::string value;
  };
  const Case cases[] = {
      {{}, {}, kPolicy},
      {{20}, {" 'nonce-1'"}, "a; script-src 'self' 'nonce-1'; style-src x"},
      {{20, 33},
       {" 'nonce-1' 'nonce-2'", " 'nonce-3'"},
       "a; script-src 'self' 'nonce-1' 'nonce-2'; style-src x 'nonce-3'"},
      {{0, 33}, {"<", ">"}, "<a; script-src 'self'; style-src x>"},
      {{20, 33}, {"", ""}, kPolicy},
  };
  for (const auto& c : cases) {
    const HeaderTemplate header(kPolicy, c.places);
    // Values alive at once, then one after another, each in the buffer an ended one left.
    std::vector<HeaderText> alive;
    for (int i = 0; i < 3; ++i) alive.push_back(header.fill(c.parts));
    alive.clear();
    for (int i = 0; i < 3; ++i) alive.push_back(header.fill(c.parts));
    for (const auto& text : alive) {
      EXPECT_EQ(text.view(), c.value);
      EXPECT_EQ(std::string(text.c_str()), c.value);
      EXPECT_EQ(text.size(), c.value.size());
      EXPECT_EQ(text, HeaderText(c.value));
      std::ostringstream shown;
      shown << text;
      EXPECT_EQ(shown.str(), c.value);
    }
  }
}

TEST(HeaderTemplate, DifferentPartsInBuffersAliveAtOnceStayApart) {
  const HeaderTemplate header(kPolicy, {20, 33});
  std::vector<HeaderText> alive;
  std::vector<std::string> expected;
  for (int round = 0; round < 2 * static_cast<int>(HeaderTemplate::kKeptBuffers) + 2; ++round) {
    const std::string nonce = " 'nonce-" + std::string(static_cast<std::size_t>(round), '7') + "'";
    const std::string_view parts[] = {nonce, "!"};
    alive.push_back(header.fill(parts));
    expected.push_back("a; script-src 'self'" + nonce + "; style-src x!");
    // Every other round one value ends, so that buffers are taken back and lent again while
    // others are still alive.
    if (round % 2 == 1) {
      alive.erase(alive.begin());
      expected.erase(expected.begin());
    }
    for (std::size_t i = 0; i < alive.size(); ++i) EXPECT_EQ(alive[i].view(), expected[i]);
  }
}

TEST(HeaderTemplate, NoValueCopiesTheFixedTextAgain) {
  const HeaderTemplate fixed(kPolicy, {});
  const HeaderText first = fixed.fill({});
  EXPECT_EQ(first.c_str(), fixed.fill({}).c_str()) << "a value without parts is the text itself";

  const HeaderTemplate header(kPolicy, {33});
  const std::string_view parts[] = {" 'nonce-1'"};
  const char* lent = nullptr;
  {
    const HeaderText value = header.fill(parts);
    lent = value.c_str();
  }
  const HeaderText next = header.fill(parts);
  EXPECT_EQ(next.c_str(), lent) << "an ended value's buffer is lent to the next";
  EXPECT_EQ(next.view(), "a; script-src 'self'; style-src x 'nonce-1'");
}

TEST(HeaderText, PlainTextIsItsOwn) {
  EXPECT_EQ(HeaderText("text/html").view(), "text/html");
  EXPECT_EQ(std::string(HeaderText(std::string("a b")).c_str()), "a b");
  EXPECT_FALSE(HeaderText("a") == HeaderText("b"));
}

}  // namespace
}  // namespace kwenlo::shell
