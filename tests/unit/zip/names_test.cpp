/*
 * Checks the ZIP name helpers against tables of inputs: which stored names are accepted as
 * relative paths that stay inside the extraction folder, how an accepted name becomes its local
 * slash-separated form, which names mark folders, and how stored name bytes are decoded from UTF-8
 * or code page 437. Each table case puts its input in the failure message, so one bad row is easy
 * to find.
 */
#include <gtest/gtest.h>

#include "platform/zip/names.hpp"
#include "unit/zip/zip_builder.hpp"

namespace kwenlo::zip {
namespace {

using testing::to_bytes;

// One row of the safety table; the name may hold embedded NUL bytes, so rows needing them are
// built with an explicit length.
struct SafePathCase {
  std::string name;
  bool safe;
};

TEST(ZipSafePath, FollowsTheRuleForEveryForm) {
  // Names that only look suspicious pass: '..' inside a segment, device names, a colon after the
  // first character and '1:x', which starts with a digit rather than a drive letter. Names that
  // climb above the root, start with a drive letter or a separator, or contain a NUL fail.
  const SafePathCase cases[] = {
      {"index.html", true},
      {"js/app.js", true},
      {"js\\app.js", true},
      {"a/../b.txt", true},
      {"a/../index.html", true},
      {"./a", true},
      {"a/./b/../../c", true},
      {"a//b", true},
      {"a/b:c", true},
      {"NUL", true},
      {"com1.txt", true},
      {"trailing. ", true},
      {"", true},
      {"..a/b", true},
      {"a..", true},
      {"../evil.txt", false},
      {"..", false},
      {"..\\x", false},
      {"a/../../x", false},
      {"./../x", false},
      {"a\\..\\..\\x", false},
      {"a/b/../../../x", false},
      {"a//..//..//x", false},
      {"C:x.txt", false},
      {"c:setup.exe", false},
      {"C:\\x", false},
      {"z:", false},
      {"/etc/passwd", false},
      {"\\x.txt", false},
      {"\\\\server\\share\\x", false},
      {"//server/share/x", false},
      {"\\\\?\\C:\\x", false},
      {"\\\\.\\COM1", false},
      {std::string("a\0b", 3), false},
      {std::string("\0", 1), false},
      {"1:x", true},
  };
  for (const auto& c : cases) {
    auto safe = safe_relative_path(c.name);
    EXPECT_EQ(safe.has_value(), c.safe) << '"' << c.name << '"';
    // An accepted name comes back byte for byte, so 'a/../b.txt' is accepted here but not
    // rewritten; resolving it is the job of local_relative_path.
    if (safe) {
      EXPECT_EQ(*safe, c.name) << "a safe name passes unchanged";
    }
  }
}

TEST(ZipSafePath, LocalFormResolvesDotsAndBackslashes) {
  const std::pair<std::string, std::string> cases[] = {
      {"js\\app.js", "js/app.js"},
      {"assets\\", "assets"},
      {"a/../b.txt", "b.txt"},
      {"a/../index.html", "index.html"},
      {"./a//b/./c", "a/b/c"},
      {"a/b/..", "a"},
      {"", ""},
      {".", ""},
      {"a\\b/c\\", "a/b/c"},
      {"x/..\\..a", "..a"},
  };
  // Backslashes become slashes, '.' and empty segments vanish, '..' drops the segment before it
  // and a trailing separator goes, so 'x/..\\..a' loses 'x' and keeps '..a' as an ordinary name.
  for (const auto& [safe, local] : cases) EXPECT_EQ(local_relative_path(safe), local) << safe;
}

TEST(ZipNames, FolderEntryIsDecidedByTheLastCharacter) {
  EXPECT_TRUE(is_folder_name("assets/"));
  EXPECT_TRUE(is_folder_name("assets\\"));
  EXPECT_TRUE(is_folder_name("/"));
  EXPECT_FALSE(is_folder_name(""));
  EXPECT_FALSE(is_folder_name("assets"));
  // Only the last character counts, so 'a/.' is not a folder name even though its path resolves to
  // one.
  EXPECT_FALSE(is_folder_name("a/."));
}

TEST(ZipNames, Utf8ReplacesEachInvalidSequenceOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xE4\xB8\xAD.js", "\xE4\xB8\xAD.js"},
      {"a\xFFz", "a\xEF\xBF\xBDz"},
      {"a\xE4\xB8z", "a\xEF\xBF\xBDz"},                          // cut-short sequence: one U+FFFD
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: each byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [raw, decoded] : cases) EXPECT_EQ(utf8_lossy(to_bytes(raw)), decoded);
}

TEST(ZipNames, Cp437CoversTheUpperHalf) {
  EXPECT_EQ(cp437_to_utf8(to_bytes("plain/ascii.txt")), "plain/ascii.txt");
  EXPECT_EQ(cp437_to_utf8(to_bytes("\x80\x81\x82")), "\xC3\x87\xC3\xBC\xC3\xA9");  // Çüé
  EXPECT_EQ(cp437_to_utf8(to_bytes("\xE1")), "\xC3\x9F");                          // ß
  EXPECT_EQ(cp437_to_utf8(to_bytes("\xB0\xDB")), "\xE2\x96\x91\xE2\x96\x88");      // ░█
  EXPECT_EQ(cp437_to_utf8(to_bytes("\xFF")), "\xC2\xA0");                          // NBSP
}

}  // namespace
}  // namespace kwenlo::zip
