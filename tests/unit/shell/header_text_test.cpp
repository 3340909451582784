// Header values shared between answers with parts spliced in read as the joined text.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/shell/header_text.hpp"

namespace kwenlo::shell {
namespace {

TEST(HeaderText, SplicedPartsReadAsTheJoinedText) {
  const auto policy = std::make_shared<const std::string>("a; script-src 'self'; style-src x");
  using S = HeaderText::Splice;
  struct Case {
    std::string inserted;
    std::vector<S> splices;
    std::string joined;
  };
  const Case cases[] = {
      {"", {}, "a; script-src 'self'; style-src x"},
      {" 'nonce-1'", {S{20, 10}}, "a; script-src 'self' 'nonce-1'; style-src x"},
      {" 'nonce-1' 'nonce-2'| 3",
       {S{20, 20}, S{33, 3}},
       "a; script-src 'self' 'nonce-1' 'nonce-2'; style-src x| 3"},
      // At both ends, and more places than are kept apart (joined at once).
      {"<>!?", {S{0, 1}, S{0, 1}, S{20, 1}, S{33, 1}}, "<>a; script-src 'self'!; style-src x?"},
  };
  for (const auto& c : cases) {
    const HeaderText text(policy, c.inserted, c.splices);
    EXPECT_EQ(text.str(), c.joined);
    EXPECT_EQ(text.size(), c.joined.size());
    EXPECT_EQ(text, HeaderText(c.joined));
    std::string out = "x: ";
    text.append_to(out);
    EXPECT_EQ(out, "x: " + c.joined);
    std::ostringstream shown;
    shown << text;
    EXPECT_EQ(shown.str(), c.joined);
  }
  EXPECT_EQ(*policy, "a; script-src 'self'; style-src x") << "the shared text is never changed";
  EXPECT_FALSE(HeaderText("a") == HeaderText("b"));
}

}  // namespace
}  // namespace kwenlo::shell
