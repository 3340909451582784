// A long call text written as UTF-8: the same bytes as ICU's conversion of the whole text, where
// runs of ASCII meet other characters at every place the fast path could cut them.
#include "platform/gtk/web_extension/utf8_text.hpp"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

namespace kwenlo::gtk {
namespace {

std::string written(const std::u16string& text) {
  std::vector<char> out(text.size() * 3);
  const auto size = write_utf8(text, out);
  if (!size) return "(failed)";
  return std::string(out.data(), *size);
}

std::string by_icu(const std::u16string& text) {
  std::vector<char> out(text.size() * 3 + 1);
  std::int32_t size = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &size,
                     reinterpret_cast<const UChar*>(text.data()),
                     static_cast<std::int32_t>(text.size()), 0xfffd, nullptr, &status);
  return U_FAILURE(status) ? "(failed)" : std::string(out.data(), static_cast<std::size_t>(size));
}

TEST(Utf8Text, WritesEveryKindOfCharacter) {
  const struct {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"", ""},
      {u"{\"cmd\":\"echo\"}", "{\"cmd\":\"echo\"}"},
      {std::u16string(u"a\0b\n\x7f", 5), std::string("a\0b\n\x7f", 5)},
      {u"h\u00e9llo \u00ff\u0080", "h\xc3\xa9llo \xc3\xbf\xc2\x80"},
      {u"\u4e2d\u6587\u07ff\u0800\uffff",
       "\xe4\xb8\xad\xe6\x96\x87\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
      {u"\U0001F600!", "\xf0\x9f\x98\x80!"},
      // Lone surrogates, high and low, at the end and before ASCII.
      {u"a\xd800", "a\xef\xbf\xbd"},
      {u"\xdc00z", "\xef\xbf\xbdz"},
      {u"\xd83d"
       u"abc",
       "\xef\xbf\xbd"
       "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.text), c.bytes);
    EXPECT_EQ(by_icu(c.text), c.bytes);
  }
}

TEST(Utf8Text, RunsOfAsciiMeetOtherCharactersAnywhere) {
  // A character of each length in UTF-8, and surrogate pairs, after every length of ASCII
  // around the 16 units narrowed at once, and at every place within and just past the 64 units
  // that go to ICU together after a character that is not ASCII; then ASCII again.
  const std::u16string others[] = {
      u"\u00e9", u"\u4e2d", u"\U0001F600", u"\U0001F600\U0001F600", u"\xd800", u"\u00e9x\u4e2d"};
  for (const auto& other : others) {
    for (std::size_t run = 0; run < 140; ++run) {
      const std::u16string text = std::u16string(run, u'a') + u"\u00e9" +
                                  std::u16string(run, u'b') + other + std::u16string(20, u'c');
      ASSERT_EQ(written(text), by_icu(text)) << run;
    }
  }
}

TEST(Utf8Text, ALongMixedText) {
  std::u16string text;
  for (int i = 0; i < 50000; ++i) {
    text += u"{\"n\":";
    text += static_cast<char16_t>(u'0' + i % 10);
    text += i % 7 == 0 ? u"\u00e9\U0001F600" : u"";
    text += i % 11 == 0 ? u"\u4e2d" : u"\\\"";
  }
  EXPECT_EQ(written(text), by_icu(text));
}

}  // namespace
}  // namespace kwenlo::gtk
