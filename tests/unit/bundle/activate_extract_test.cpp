/*
 * Tests extract_to_staging, which unpacks ZIP bytes held in memory into the staging folder and
 * then writes .bundle-version holding the version text it is given. The ExtractToStaging fixture
 * builds each archive with build_zip from TestEntry descriptions and reads the result back through
 * tree(), whose keys end in "/" for folders. The cases cover name normalisation, the required root
 * index.html, repeated names, the failure texts and what staging holds after each one, names that
 * would escape staging, prefixed and Zip64 archives, decoded names, very deep paths, and a write
 * cut short by a file-size limit.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <random>

#include "lib/bundle/activate_extract.hpp"
#include "unit/bundle/activate_support.hpp"

namespace kwenlo::bundle {
namespace {

using testing::read_text;
using testing::ScratchFolder;
using testing::tree;
using testing::write_text;
using zip::testing::build_zip;
using zip::testing::Bytes;
using zip::testing::TestEntry;

using Tree = std::map<std::string, std::string>;

// Each test gets a fresh scratch folder. extract() passes the built archive, the staging path and
// a version that defaults to "2.0", which is why most expected trees end with {".bundle-version",
// "2.0"}.
class ExtractToStaging : public ::testing::Test {
 protected:
  Result<void> extract(const std::vector<TestEntry>& entries, const std::string& version = "2.0") {
    return extract_to_staging(build_zip(entries), scratch.staging(), version);
  }
  Tree staged() const { return tree(scratch.staging()); }

  ScratchFolder scratch;
};

TEST_F(ExtractToStaging, AnIndexAloneMakesACompleteBundle) {
  // The version argument, not any archive member, becomes the content of .bundle-version.
  ASSERT_TRUE(extract({{.name = "index.html", .content = "<p>hi</p>", .method = 8}}, "1.4.0"));
  EXPECT_EQ(staged(), (Tree{{"index.html", "<p>hi</p>"}, {".bundle-version", "1.4.0"}}));
}

TEST_F(ExtractToStaging, WritesFoldersFilesAndMissingParentsWithBackslashesAsSeparators) {
  // Backslashes act as separators, so "assets\\" is a folder. "a/../b.txt" collapses to b.txt,
  // "./c.txt" becomes c.txt, and every parent of a nested file appears as its own "/" key even
  // though no folder entry named it.
  auto rc = extract({{.name = "index.html", .content = "i"},
                     {.name = "assets\\", .content = ""},
                     {.name = "empty/", .content = ""},
                     {.name = "js\\app.js", .content = "app", .method = 93},
                     {.name = "deep/er/still/x.css", .content = "css", .method = 12},
                     {.name = "a/../b.txt", .content = "b", .method = 14},
                     {.name = "./c.txt", .content = "c", .method = 95}});
  ASSERT_TRUE(rc) << rc.error();
  EXPECT_EQ(staged(), (Tree{{"index.html", "i"},
                            {"assets/", ""},
                            {"empty/", ""},
                            {"js/", ""},
                            {"js/app.js", "app"},
                            {"deep/", ""},
                            {"deep/er/", ""},
                            {"deep/er/still/", ""},
                            {"deep/er/still/x.css", "css"},
                            {"b.txt", "b"},
                            {"c.txt", "c"},
                            {".bundle-version", "2.0"}}));
}

TEST_F(ExtractToStaging, TheStartPageMayArriveThroughDotDot) {
  // Names are normalised before the root index is looked for, so a/../index.html counts as the
  // start page.
  ASSERT_TRUE(extract({{.name = "a/../index.html", .content = "i"}}));
  EXPECT_EQ(staged(), (Tree{{"index.html", "i"}, {".bundle-version", "2.0"}}));
}

TEST_F(ExtractToStaging, WithoutARootIndexStagingIsRemoved) {
  // All three fail the same way: an empty archive, an index only under a subfolder, and an index
  // whose name climbs out of staging. That last entry is skipped, so no root index remains.
  const std::vector<std::vector<TestEntry>> archives = {
      {},
      {{.name = "dist/index.html", .content = "i"}, {.name = "dist/app.js", .content = "a"}},
      {{.name = "../index.html", .content = "i"}},
  };
  for (const auto& entries : archives) {
    EXPECT_EQ(extract(entries).error(), "Bundle ZIP 缺少 index.html");
    // After this failure the staging folder itself is gone, unlike the walk failures further down,
    // which leave it in place.
    EXPECT_FALSE(std::filesystem::exists(scratch.staging()));
  }
}

TEST_F(ExtractToStaging, RepeatedNamesKeepTheLaterContent) {
  // The second entry with the same name overwrites the first one's file.
  ASSERT_TRUE(extract({{.name = "index.html", .content = "old"},
                       {.name = "index.html", .content = "new", .method = 8}}));
  EXPECT_EQ(read_text(scratch.staging() / "index.html"), "new");
}

TEST_F(ExtractToStaging, TheVersionFileIsTheVersionTextExactly) {
  // An empty version, one ending in a newline, one padded with spaces and a non-ASCII byte string
  // are all written byte for byte. The archive's own .bundle-version member is replaced by the
  // version argument.
  for (std::string version : {"", "1.0\n", " 3.1 ", "\xE7\x89\x88\xE6\x9C\xAC"}) {
    ASSERT_TRUE(extract({{.name = "index.html", .content = "i"},
                         {.name = ".bundle-version", .content = "from the archive"}},
                        version));
    EXPECT_EQ(read_text(scratch.staging() / ".bundle-version"), version);
  }
}

TEST_F(ExtractToStaging, SymbolicLinkMarksAreNotCarriedOver) {
  ASSERT_TRUE(extract({{.name = "index.html", .content = "i"},
                       {.name = "link", .content = "/etc/passwd", .external = 0120777u << 16}}));
  EXPECT_FALSE(std::filesystem::is_symlink(scratch.staging() / "link"));
  EXPECT_EQ(read_text(scratch.staging() / "link"), "/etc/passwd");
}

TEST_F(ExtractToStaging, AStaleStagingIsRemovedFirst) {
  // A leftover staging folder with content is wiped before extraction, so old/left.js must be
  // absent afterwards.
  std::filesystem::create_directories(scratch.staging() / "old");
  write_text(scratch.staging() / "old" / "left.js", "x");
  ASSERT_TRUE(extract({{.name = "index.html", .content = "i"}}));
  EXPECT_EQ(staged(), (Tree{{"index.html", "i"}, {".bundle-version", "2.0"}}));
}

// Failures of the walk: the text, and what staging holds afterwards.
TEST_F(ExtractToStaging, EachFailureAnswersItsTextAndLeavesStagingAsFarAsItGot) {
  const std::string index = "index.html";
  struct Case {
    const char* what;
    std::vector<TestEntry> entries;
    std::string text;
    Tree left;
  };
  // Most of these archives have no root index.html, yet each one answers its walk error, so a walk
  // failure is reported before the missing-index check. Entries before the failing one stay
  // written, and a file that fails its checksum or inflation is left present but empty. In the
  // encrypted case the walk stops at ../secret even though that name would be skipped, so the
  // index after it is never written.
  const Case cases[] = {
      {"wrong crc",
       {{.name = "a.js", .content = "a"}, {.name = "b.js", .content = "b", .crc = 1}},
       "Invalid checksum",
       {{"a.js", "a"}, {"b.js", ""}}},
      {"damaged deflate",
       {{.name = "a.js", .content = "a"},
        {.name = "d/b.js", .content = "b", .method = 8, .data = Bytes(9, 0xFF)}},
       "corrupt deflate stream",
       {{"a.js", "a"}, {"d/", ""}, {"d/b.js", ""}}},
      {"encrypted without a safe path",
       {{.name = "a.js", .content = "a"},
        {.name = "../secret", .content = "s", .flags = 1},
        {.name = index, .content = "i"}},
       "unsupported Zip archive: Password required to decrypt file",
       {{"a.js", "a"}}},
      {"unknown method",
       {{.name = "a.js", .content = "a"}, {.name = "x", .content = "x", .method = 98}},
       "unsupported Zip archive: Compression method not supported",
       {{"a.js", "a"}}},
      {"folder where a file is",
       {{.name = "a", .content = "a"}, {.name = "a/", .content = ""}},
       "Not a directory (os error 20)",
       {{"a", "a"}}},
      {"file inside a file",
       {{.name = "a", .content = "a"}, {.name = "a/b", .content = "b"}},
       "Not a directory (os error 20)",
       {{"a", "a"}}},
      {"file where a folder is",
       {{.name = "a/", .content = ""}, {.name = "a", .content = "a"}},
       "Is a directory (os error 21)",
       {{"a/", ""}}},
      {"empty name", {{.name = "", .content = "x"}}, "Is a directory (os error 21)", {}},
      {"version file is a folder",
       {{.name = index, .content = "i"}, {.name = ".bundle-version/", .content = ""}},
       "Is a directory (os error 21)",
       {{index, "i"}, {".bundle-version/", ""}}},
      {"not an archive", {}, "invalid Zip archive: Could not find EOCD", {}},
  };
  for (const auto& c : cases) {
    // Only the last case feeds bytes that are not a ZIP archive at all, so no
    // end-of-central-directory record is found.
    Bytes bytes = std::string(c.what) == "not an archive"
                      ? zip::testing::to_bytes("<html>502 Bad Gateway</html>")
                      : build_zip(c.entries);
    auto rc = extract_to_staging(bytes, scratch.staging(), "2.0");
    ASSERT_FALSE(rc) << c.what;
    EXPECT_EQ(rc.error(), c.text) << c.what;
    // Unlike a missing index, a walk failure leaves the staging folder in place with whatever got
    // written.
    EXPECT_TRUE(std::filesystem::is_directory(scratch.staging())) << c.what;
    EXPECT_EQ(staged(), c.left) << c.what;
  }
}

TEST_F(ExtractToStaging, TheAnswerIsTheFailureOfTheFirstEntryInTheArchivesOrder) {
  // Files are written on several threads, the largest first, so the large damaged entry fails
  // first in time whichever way round they stand; the answer is still that of the entry met
  // first in the archive, as if they had been written one after the other.
  const std::string large(1 << 20, 'x');
  // Cutting the compressed stream in half makes the large entry fail part way through inflating,
  // while the one-byte small.js fails its checksum as soon as it is checked.
  Bytes cut = zip::testing::compress(8, large);
  cut.resize(cut.size() / 2);
  const TestEntry damaged{.name = "large.js", .content = large, .method = 8, .data = cut};
  const TestEntry wrong_crc{.name = "small.js", .content = "s", .crc = 1};
  const TestEntry index{.name = "index.html", .content = "i"};
  // Five rounds, because thread timing can differ between runs. index.html comes first in the
  // archive and is written in every round, whichever entry fails.
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(extract({index, wrong_crc, damaged}).error(), "Invalid checksum");
    EXPECT_EQ(extract({index, damaged, wrong_crc}).error(), "corrupt deflate stream");
    EXPECT_EQ(read_text(scratch.staging() / "index.html"), "i");
  }
}

TEST_F(ExtractToStaging, StagingThatCannotBeResetAnswersTheSystemText) {
  // A file named staging cannot be cleared as a folder, so the reset fails with ENOTDIR and the
  // file keeps its text. In the second half, a file named hot-bundle blocks creating any staging
  // folder below it.
  std::filesystem::create_directories(scratch.hot_bundle());
  write_text(scratch.staging(), "a file named staging");
  EXPECT_EQ(extract({{.name = "index.html", .content = "i"}}).error(),
            "Not a directory (os error 20)");
  EXPECT_EQ(read_text(scratch.staging()), "a file named staging");

  std::filesystem::remove(scratch.staging());
  std::filesystem::remove(scratch.hot_bundle());
  write_text(scratch.hot_bundle(), "a file named hot-bundle");
  EXPECT_EQ(extract({{.name = "index.html", .content = "i"}}).error(),
            "Not a directory (os error 20)");
}

TEST_F(ExtractToStaging, AWriteThatFailsLeavesAPartlyWrittenFile) {
  // A file-size limit binds root too; the signal it raises is ignored so that write() fails.
  struct rlimit old {};
  // The old limit is saved so it can be put back. With SIGXFSZ ignored, writing past the 1000-byte
  // soft limit fails with EFBIG instead of ending the process.
  getrlimit(RLIMIT_FSIZE, &old);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  auto rc = extract({{.name = "index.html", .content = "i"},
                     {.name = "big.js", .content = std::string(5000, 'b'), .method = 8}});
  // The limit and handler are restored before any assertion, so a failing check cannot leave the
  // limit on the test process.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(rc);
  EXPECT_EQ(rc.error(), "File too large (os error 27)");
  // Exactly the 1000 bytes below the limit remain. The partly written file is neither removed nor
  // emptied after the failure.
  EXPECT_EQ(read_text(scratch.staging() / "big.js"), std::string(1000, 'b'));
}

// Whatever the names, nothing outside staging changes and nothing is written but files and
// folders below it.
TEST_F(ExtractToStaging, NoNameWritesOutsideStaging) {
  // keep.txt outside staging and victim.txt in the data folder are targets for the hostile names,
  // and tree(scratch.path()) taken before and after shows any change to them.
  std::filesystem::create_directories(scratch.path() / "outside");
  write_text(scratch.path() / "outside" / "keep.txt", "keep");
  write_text(scratch.hot_bundle().parent_path() / "victim.txt", "victim");
  std::vector<TestEntry> entries = {{.name = "index.html", .content = "i"}};
  // The names cover parent steps with both separators, drive-relative and drive-absolute names,
  // root-relative names, the absolute path of keep.txt, UNC and device forms, and a name with an
  // embedded NUL. The explicit length of 13 keeps the bytes after the NUL.
  const std::string hostile[] = {"../evil.txt",
                                 "..\\evil.txt",
                                 "a/../../evil.txt",
                                 "a\\..\\..\\evil.txt",
                                 "./../evil.txt",
                                 "C:evil.txt",
                                 "c:\\evil.txt",
                                 "\\evil.txt",
                                 "/evil.txt",
                                 (scratch.path() / "outside" / "keep.txt").string(),
                                 "//server/share/evil.txt",
                                 "\\\\?\\C:\\evil.txt",
                                 "\\\\.\\COM1",
                                 "../../outside/keep.txt",
                                 "../victim.txt",
                                 std::string("a\0/../../evil", 13),
                                 "a/b/../../../evil.txt"};
  for (const auto& name : hostile) entries.push_back({.name = name, .content = "bad"});
  Tree before = tree(scratch.path());
  auto rc = extract_to_staging(build_zip(entries), scratch.staging(), "v");
  // Hostile names are skipped rather than fatal, so the extraction still succeeds on the strength
  // of index.html.
  EXPECT_TRUE(rc.has_value()) << rc.error();
  for (const auto& [path, content] : tree(scratch.staging())) {
    EXPECT_NE(content, "bad") << "a hostile name landed at " << path;
  }
  // Random names over the characters that matter to paths, each in an archive of its own so
  // that no clash between two of them stops the extraction before the name is tried.
  std::mt19937 rng(7);
  const std::string alphabet = "./\\:aC";
  for (int i = 0; i < 400; ++i) {
    std::string name;
    for (std::size_t n = 1 + rng() % 12; n > 0; --n)
      name.push_back(alphabet[rng() % alphabet.size()]);
    (void)extract_to_staging(
        build_zip({{.name = "index.html", .content = "i"}, {.name = name, .content = "r"}}),
        scratch.staging(), "v");
    for (const auto& [path, content] : tree(scratch.staging())) {
      // tree() marks links with "@", and the alphabet holds no "@", so any "@" in a path means a
      // link was created.
      ASSERT_EQ(path.find('@'), std::string::npos) << "no links are made: " << name;
    }
  }
  Tree after = tree(scratch.path());
  for (const auto& [path, content] : after) {
    // Only staging and its parent folder may differ, since hot-bundle/ is created by the
    // extraction. Every other path must have existed before with the same content.
    if (path.rfind("data/hot-bundle/staging/", 0) == 0 || path == "data/hot-bundle/") continue;
    ASSERT_TRUE(before.contains(path)) << "written outside staging: " << path;
    EXPECT_EQ(before.at(path), content) << path;
  }
}

TEST_F(ExtractToStaging, HostileNamesBesideASoundBundleAreSkippedSilently) {
  auto rc = extract({{.name = "index.html", .content = "i"},
                     {.name = "../evil.txt", .content = "bad"},
                     {.name = "C:x.txt", .content = "bad"},
                     {.name = "\\x.txt", .content = "bad"},
                     {.name = "a/../../x.txt", .content = "bad"},
                     {.name = "ok.js", .content = "ok"}});
  ASSERT_TRUE(rc) << rc.error();
  // Only the root index, ok.js and the version file remain. The hostile names leave nothing
  // behind, not even an empty file.
  EXPECT_EQ(staged(), (Tree{{"index.html", "i"}, {"ok.js", "ok"}, {".bundle-version", "2.0"}}));
}

TEST_F(ExtractToStaging, APrefixedAndAZip64ArchiveUnpackAlike) {
  const std::vector<TestEntry> entries = {{.name = "index.html", .content = "i", .method = 8},
                                          {.name = "js/a.js", .content = "a"}};
  // A 20-byte junk prefix, a Zip64 layout, and both together must yield the same tree as a plain
  // archive.
  for (const auto& options : {zip::testing::ArchiveOptions{.prefix = std::string(20, 'x')},
                              zip::testing::ArchiveOptions{.zip64 = true},
                              zip::testing::ArchiveOptions{.prefix = "MZ stub", .zip64 = true}}) {
    auto rc = extract_to_staging(build_zip(entries, options), scratch.staging(), "z");
    ASSERT_TRUE(rc) << rc.error();
    EXPECT_EQ(staged(),
              (Tree{{"index.html", "i"}, {"js/", ""}, {"js/a.js", "a"}, {".bundle-version", "z"}}));
  }
}

TEST_F(ExtractToStaging, NamesDecodedFromCodePageAndUnicodePathLandUnderThoseNames) {
  // caf\x82.txt has no UTF-8 flag, so its name is decoded from the legacy code page. For x.txt,
  // the Unicode path extra field replaces the stored name. The expected UTF-8 names are written as
  // byte escapes.
  auto rc = extract({{.name = "index.html", .content = "i"},
                     {.name = "caf\x82.txt", .content = "cp437"},
                     {.name = "x.txt",
                      .content = "up",
                      .extra = zip::testing::unicode_path_extra("x.txt", "\xE6\x96\xB0.txt")}});
  ASSERT_TRUE(rc) << rc.error();
  EXPECT_EQ(read_text(scratch.staging() / "caf\xC3\xA9.txt"), "cp437");
  EXPECT_EQ(read_text(scratch.staging() / "\xE6\x96\xB0.txt"), "up");
}

}  // namespace
}  // namespace kwenlo::bundle

namespace kwenlo::bundle {
namespace {

TEST(DeepNames, AreUnpackedAndRemovedWhole) {
  // Names near the path length limit: every folder on the way is created, and the next reset
  // of staging removes the whole tree.
  testing::ScratchFolder scratch;
  std::vector<zip::testing::TestEntry> entries = {{.name = "index.html", .content = "x"}};
  for (int i = 0; i < 20; ++i) {
    std::string name = "d" + std::to_string(i);
    // Each of the 20 names nests 900 "/a" steps, which is about 1800 bytes per name before
    // "/f.txt", and every folder on the way must be created.
    for (int level = 0; level < 900; ++level) name += "/a";
    entries.push_back({.name = name + "/f.txt", .content = "deep"});
  }
  zip::testing::Bytes archive = zip::testing::build_zip(entries);
  ASSERT_TRUE(extract_to_staging(archive, scratch.staging(), "1"));
  std::filesystem::path deepest = scratch.staging() / "d19";
  for (int level = 0; level < 900; ++level) deepest /= "a";
  EXPECT_EQ(testing::read_text(deepest / "f.txt"), "deep");
  // The second extraction resets staging first, so d0 to d19 must be gone. The reset has to remove
  // the whole deep tree for this call to succeed.
  ASSERT_TRUE(extract_to_staging(zip::testing::build_zip({{.name = "index.html", .content = "y"}}),
                                 scratch.staging(), "2"));
  EXPECT_FALSE(std::filesystem::exists(scratch.staging() / "d0"));
}

}  // namespace
}  // namespace kwenlo::bundle
