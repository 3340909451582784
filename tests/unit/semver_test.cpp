/*
 * Checks SemVer: fields compare as numbers, a pre-release sorts below its release, build metadata
 * is ignored, and malformed text is refused.
 */
#include <gtest/gtest.h>

#include "platform/shell/config.hpp"

namespace kwenlo::shell {
namespace {

// A refused text is recorded as a failure, then replaced by a default SemVer so the comparison
// still runs.
SemVer v(std::string_view text) {
  auto parsed = SemVer::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(SemVer{});
}

TEST(SemVer, OrdersByPrecedence) {
  EXPECT_EQ(v("1.2.16"), v("1.2.16"));
  EXPECT_GT(v("1.2.16"), v("1.2.9"));
  EXPECT_LT(v("1.2.16-rc.1"), v("1.2.16"));
  EXPECT_LT(v("1.0.0-alpha.1"), v("1.0.0-alpha.beta"));
  EXPECT_LT(v("1.0.0-alpha.2"), v("1.0.0-alpha.10"));
  EXPECT_EQ(v("1.0.0+build.5"), v("1.0.0"));
}

TEST(SemVer, RefusesMalformedText) {
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.x.3", "1.2.3-", "-1.2.3"}) {
    EXPECT_FALSE(SemVer::parse(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace kwenlo::shell
