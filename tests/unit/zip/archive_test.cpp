/*
 * Tests the zip Archive reader against archives made by build_zip and against fixture files. Most
 * checks open each archive twice, once from memory and once from a file source that keeps only a
 * small tail in memory, and expect the same names, contents and error texts from both. The tests
 * cover each compression method, refusal of encrypted and unknown methods, CRC checks, damaged
 * streams, recorded sizes as an upper bound, repeated names, name decoding, finding the end record
 * behind comments, and Zip64. Open failures are produced by patching little-endian fields at fixed
 * byte offsets.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/fs/fs.hpp"
#include "platform/zip/archive.hpp"
#include "platform/zip/decode.hpp"
#include "support/temp_dir.hpp"
#include "unit/zip/zip_builder.hpp"

namespace kwenlo::zip {
namespace {

using testing::ArchiveOptions;
using testing::build_zip;
using testing::Bytes;
using testing::TestEntry;
using testing::to_bytes;

// Makes repeatable filler text: the same seed always gives the same string. Words are appended
// until the text reaches at least size, then it is cut to exactly size, possibly mid-word. For
// example, size 5 with "return " drawn first gives "retur".
std::string text_of(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  static const char* words[] = {"const ", "return ", "bundle", "=> ", "{", "}\n", "window.", "42"};
  std::string text;
  while (text.size() < size) text += words[rng() % 8];
  text.resize(size);
  return text;
}

// The same archive from a file of which only the last 64 bytes are kept in memory, so that
// every other read goes to the file, a page or a piece at a time.
Result<Archive> open_from_file(const Bytes& bytes, std::uint64_t kept_tail = 64) {
  // Writes the bytes to a.zip in a temporary folder, then opens that file for reading.
  kwenlo::testing::TempDir dir;
  const auto path = dir.path() / "a.zip";
  testing::write_file(path, bytes);
  auto file = fs::ReadFile::open(path);
  if (!file) return fail(file.error());
  // The source is told the total size and how many trailing bytes to hold in memory. Every other
  // read goes to the file.
  auto source = Source::from_file(std::move(*file), bytes.size(), kept_tail);
  if (!source) return fail(source.error());
  return Archive::open(std::move(*source));
}

// Every entry read as the extraction does: its name and its content or error.
std::vector<std::pair<std::string, std::string>> read_all_from(const Result<Archive>& archive) {
  // Uses EXPECT rather than ASSERT because the helper returns a value. An archive that fails to
  // open gives an empty list.
  EXPECT_TRUE(archive) << archive.error();
  std::vector<std::pair<std::string, std::string>> result;
  if (!archive) return result;
  for (std::size_t i = 0; i < archive->size(); ++i) {
    auto entry = archive->entry(i);
    EXPECT_TRUE(entry) << entry.error();
    // An entry that cannot be taken is reported and skipped, so the list has fewer pairs than
    // archive->size().
    if (!entry) continue;
    Bytes out;
    auto rc = archive->read(*entry, out);
    EXPECT_TRUE(rc) << entry->name << ": " << rc.error();
    // On a failed read the error text takes the place of the content, so the comparison between
    // memory and file also compares errors.
    result.emplace_back(entry->name, rc ? testing::to_string(out) : rc.error());
  }
  return result;
}

// Gives "read" on success, otherwise the first error from opening, taking the entry or reading it.
// The result is one string that can be compared.
std::string read_error_from(const Result<Archive>& archive, std::size_t index) {
  if (!archive) return archive.error();
  auto entry = archive->entry(index);
  if (!entry) return entry.error();
  Bytes out;
  auto rc = archive->read(*entry, out);
  return rc ? "read" : rc.error();
}

// Each helper below reads the archive from memory and from a file and expects the same.
std::vector<std::pair<std::string, std::string>> read_all(const Bytes& bytes) {
  // The result from memory is returned. The file-backed result only has to match it.
  auto result = read_all_from(Archive::open(bytes));
  EXPECT_EQ(read_all_from(open_from_file(bytes)), result) << "from a file";
  return result;
}

std::string open_error(const Bytes& bytes) {
  auto archive = Archive::open(bytes);
  auto from_file = open_from_file(bytes);
  // Success maps to "opened" on both sides, so a success on one side and a failure on the other
  // still compare as unequal strings.
  EXPECT_EQ(from_file ? "opened" : from_file.error(), archive ? "opened" : archive.error())
      << "from a file";
  return archive ? "opened" : archive.error();
}

std::string read_error(const Bytes& bytes, std::size_t index = 0) {
  auto error = read_error_from(Archive::open(bytes), index);
  EXPECT_EQ(read_error_from(open_from_file(bytes), index), error) << "from a file";
  return error;
}

TEST(ZipArchive, ReadsEveryMethodWrittenByItsLibrary) {
  const std::string content = text_of(300000, 1);
  // Hardly compressible: its data spans several of the pieces the reader takes at a time.
  std::mt19937 rng(5);
  std::string noise(400000, '\0');
  // rng() % 96 + 32 gives character codes 32 to 127, which compress poorly.
  for (char& c : noise) c = static_cast<char>(rng() % 96 + 32);
  // Each method also gets an empty entry, to check that zero-length content reads back as "".
  for (std::uint16_t method : {0, 8, 12, 14, 93, 95}) {
    auto entries = read_all(build_zip({{.name = "a.js", .content = content, .method = method},
                                       {.name = "empty", .content = "", .method = method},
                                       {.name = "b.png", .content = noise, .method = method}}));
    ASSERT_EQ(entries.size(), 3u) << method;
    EXPECT_EQ(entries[0].second, content) << method;
    EXPECT_EQ(entries[1].second, "") << method;
    EXPECT_EQ(entries[2].second, noise) << method;
  }
}

TEST(ZipArchive, ReadsThe7ZipFixtures) {
  // The second entry of this fixture is the reference script, 68000 bytes long. Every other
  // fixture's js/app.js must equal it.
  auto deflate64 = read_all(testing::read_fixture("Deflate64.zip"));
  ASSERT_EQ(deflate64.size(), 2u);
  const std::string app = deflate64[1].second;
  ASSERT_EQ(app.size(), 68000u);
  for (const char* name : {"BZip2.zip", "LZMA.zip", "LZMA-noeos.zip", "XZ.zip"}) {
    auto entries = read_all(testing::read_fixture(name));
    ASSERT_EQ(entries.size(), 2u) << name;
    EXPECT_EQ(entries[0].first, "index.html");
    EXPECT_EQ(entries[0].second, "<!doctype html><title>fixture</title>\n");
    EXPECT_EQ(entries[1].first, "js/app.js");
    EXPECT_EQ(entries[1].second, app) << name;
  }
}

TEST(ZipArchive, TakingRefusesEncryptedAndUnknownMethods) {
  // Flag bit 0x0001 marks an entry as encrypted. Method 99 with that bit gives the password error,
  // not the method error. The refusal comes from entry(), while open itself succeeds.
  Bytes bytes = build_zip({{.name = "plain", .content = "x"},
                           {.name = "secret", .content = "x", .flags = 0x0001},
                           {.name = "aes", .content = "x", .method = 99, .flags = 0x0001},
                           {.name = "implode", .content = "x", .method = 6}});
  auto archive = Archive::open(bytes);
  ASSERT_TRUE(archive);
  EXPECT_TRUE(archive->entry(0));
  EXPECT_EQ(archive->entry(1).error(),
            "unsupported Zip archive: Password required to decrypt file");
  EXPECT_EQ(archive->entry(2).error(),
            "unsupported Zip archive: Password required to decrypt file");
  EXPECT_EQ(archive->entry(3).error(), "unsupported Zip archive: Compression method not supported");
  // The fixture's first entry can be taken. The second uses a method this reader refuses.
  auto ppmd = Archive::open(testing::read_fixture("PPMd.zip"));
  ASSERT_TRUE(ppmd);
  EXPECT_TRUE(ppmd->entry(0));
  EXPECT_EQ(ppmd->entry(1).error(), "unsupported Zip archive: Compression method not supported");
}

TEST(ZipArchive, ChecksTheCrcAfterTheWholeContent) {
  // The CRC in the headers is overridden, so the content decodes fully and only the checksum
  // comparison fails.
  for (std::uint16_t method : {0, 8, 93}) {
    EXPECT_EQ(read_error(build_zip(
                  {{.name = "a", .content = "hello", .method = method, .crc = 0x12345678}})),
              "Invalid checksum")
        << method;
  }
}

TEST(ZipArchive, DamagedDataGivesTheDecodersText) {
  const std::string content = text_of(200000, 2);
  struct Case {
    std::uint16_t method;
    std::string text;
  };
  // Each stream is cut to half its length, and each method reports its own decoder's message.
  const Case cut_short[] = {{8, "corrupt deflate stream"},
                            {12, "decompression not finished but EOF reached"},
                            {14, "Invalid LZMA stream"},
                            {93, "incomplete frame"},
                            {95, "premature eof"}};
  for (const auto& c : cut_short) {
    Bytes data = testing::compress(c.method, content);
    data.resize(data.size() / 2);
    EXPECT_EQ(read_error(
                  build_zip({{.name = "a", .content = content, .method = c.method, .data = data}})),
              c.text)
        << c.method;
  }
  // The fixture is opened only to learn the compressed size of its second entry. The test goes on
  // without checking that the open succeeded.
  Bytes deflate64_cut = testing::read_fixture("Deflate64.zip");
  {
    auto archive = Archive::open(deflate64_cut);
    auto entry = archive->entry(1);
    // Bytes that are no Deflate64 stream at all, at half the size of a real entry's data.
    Bytes data(entry->compressed_size / 2, 0xFF);
    EXPECT_EQ(read_error(build_zip({{.name = "a", .content = "x", .method = 9, .data = data}})),
              "invalid deflate64");
  }
  Bytes garbage(64, 0xA5);
  EXPECT_EQ(read_error(build_zip({{.name = "a", .content = "x", .method = 8, .data = garbage}})),
            "corrupt deflate stream");
  EXPECT_EQ(read_error(build_zip({{.name = "a", .content = "x", .method = 95, .data = garbage}})),
            "corrupt xz stream");
  EXPECT_EQ(read_error(build_zip({{.name = "a", .content = "x", .method = 14, .data = garbage}})),
            "Invalid LZMA stream");
  // For bzip2 and Zstandard, garbage only has to fail. The exact text is not fixed.
  EXPECT_NE(read_error(build_zip({{.name = "a", .content = "x", .method = 12, .data = garbage}})),
            "read");
  EXPECT_NE(read_error(build_zip({{.name = "a", .content = "x", .method = 93, .data = garbage}})),
            "read");
}

TEST(ZipArchive, RecordedSizesBoundTheContentAndNeverPadIt) {
  // A data descriptor archive keeps its sizes out of the local header; the directory's
  // uncompressed size bounds what an entry may produce, and a larger one pads nothing.
  const std::string content = text_of(100000, 3);
  // Recorded sizes below, just below, equal to and above the true 100000 bytes.
  for (std::uint32_t recorded : {10u, 99999u, 100000u, 1000000u}) {
    Bytes bytes = build_zip({{.name = "a", .content = content, .method = 8}});
    // From the end: the 22-byte end record, then the one central header (46 fixed bytes plus the
    // one-byte name "a"). Offset 24 within that header is the uncompressed size, and 0x50 confirms
    // that the signature starts there.
    std::size_t cd = bytes.size() - 22 - 46 - 1;
    ASSERT_EQ(bytes[cd], 0x50);
    for (int i = 0; i < 4; ++i) bytes[cd + 24 + i] = static_cast<std::uint8_t>(recorded >> (8 * i));
    auto archive = Archive::open(bytes);
    ASSERT_TRUE(archive);
    std::vector<std::uint8_t> out;
    auto read = archive->read(*archive->entry(0), out);
    // 10 and 99999 fail with kLongerThanRecorded. 100000 and 1000000 both read exactly the
    // content, with no padding.
    if (recorded < content.size()) {
      ASSERT_FALSE(read) << recorded;
      EXPECT_EQ(read.error(), kLongerThanRecorded);
    } else {
      ASSERT_TRUE(read) << recorded << ": " << read.error();
      EXPECT_EQ(std::string(out.begin(), out.end()), content);
    }
  }
}

// Six records give five entries. The second "index.html" replaces the first but keeps the first
// one's position. Case and backslash versus slash make names distinct.
TEST(ZipArchive, RepeatedNamesWalkOnceWithTheLastRecord) {
  Bytes bytes = build_zip({{.name = "index.html", .content = "first"},
                           {.name = "b", .content = "b"},
                           {.name = "index.html", .content = "second"},
                           {.name = "INDEX.html", .content = "case"},
                           {.name = "a\\b", .content = "back"},
                           {.name = "a/b", .content = "slash"}});
  auto entries = read_all(bytes);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], std::make_pair(std::string("index.html"), std::string("second")));
  EXPECT_EQ(entries[1].first, "b");
  EXPECT_EQ(entries[2].first, "INDEX.html");
  EXPECT_EQ(entries[3].first, "a\\b");
  EXPECT_EQ(entries[4].first, "a/b");
}

TEST(ZipArchive, DecodesNamesByFlagCodePageAndUnicodePath) {
  // Without flag 0x0800 the name is decoded as code page 437. With the flag it is decoded as
  // UTF-8, and the invalid byte 0xFF becomes U+FFFD.
  const std::string cp437 = "caf\x82.txt";  // é in code page 437
  Bytes bytes = build_zip({
      {.name = cp437, .content = "1"},
      {.name = "caf\xC3\xA9.txt", .content = "2", .flags = 0x0800},
      {.name = "bad\xFF.txt", .content = "3", .flags = 0x0800},
      {.name = "old.txt",
       .content = "4",
       .extra = testing::unicode_path_extra("old.txt", "\xE6\x96\xB0.txt")},
      {.name = "stale.txt",
       .content = "5",
       .extra = testing::unicode_path_extra("stale.txt", "ignored.txt", 0xDEADBEEF)},
      {.name = "local.txt", .content = "6", .local_name = "other.txt"},
  });
  // Given a different third argument, the Unicode path extra for stale.txt is ignored and the
  // stored name is kept. For local.txt the central directory's name wins over the local header's.
  auto archive = Archive::open(bytes);
  ASSERT_TRUE(archive) << archive.error();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < archive->size(); ++i) names.push_back(archive->entry(i)->name);
  // The code-page name and the flagged UTF-8 name decode alike, so they are one entry.
  EXPECT_EQ(names, (std::vector<std::string>{"caf\xC3\xA9.txt", "bad\xEF\xBF\xBD.txt",
                                             "\xE6\x96\xB0.txt", "stale.txt", "local.txt"}));
  Bytes out;
  ASSERT_TRUE(archive->read(*archive->entry(0), out));
  EXPECT_EQ(testing::to_string(out), "2") << "the later record of the same decoded name";
}

TEST(ZipArchive, OpensWithDataInFrontAndACommentBehind) {
  // 20 bytes before the archive, and a comment holding a false end signature.
  ArchiveOptions options{.prefix = std::string(20, 'P'), .comment = "comment PK\x05\x06 x"};
  auto entries =
      read_all(build_zip({{.name = "index.html", .content = "hi", .method = 8}}, options));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].second, "hi");
}

TEST(ZipArchive, FindsTheEndRecordBehindCommentsOfEveryLength) {
  // The end record is searched for backwards a page at a time: comment lengths around those
  // steps, with false end signatures at the comment's start, middle and end, which are tried
  // (and fail) before the real record.
  for (std::size_t length : {0, 3, 4, 4092, 4093, 4094, 4096, 4100, 8186, 8190, 12289, 65535}) {
    std::string comment(length, 'c');
    if (length >= 4) {
      for (std::size_t at : {std::size_t{0}, length / 2, length - 4}) {
        comment.replace(at, 4, "PK\x05\x06");
      }
    }
    auto entries = read_all(build_zip({{.name = "a", .content = "x"}}, {.comment = comment}));
    ASSERT_EQ(entries.size(), 1u) << length;
    EXPECT_EQ(entries[0].second, "x") << length;
  }
}

TEST(ZipArchive, OpensZip64RecordsWithAndWithoutPrefix) {
  const std::string content = text_of(5000, 4);
  // The second pass puts a shell script in front, so every Zip64 offset lies after extra bytes.
  for (std::string prefix : {"", "#!/bin/sh\nexit 0\n"}) {
    auto entries = read_all(build_zip({{.name = "index.html", .content = "z", .method = 0},
                                       {.name = "js/a.js", .content = content, .method = 8}},
                                      {.prefix = prefix, .zip64 = true}));
    ASSERT_EQ(entries.size(), 2u) << prefix;
    EXPECT_EQ(entries[1].second, content);
  }
}

TEST(ZipArchive, EmptyArchiveOpensWithNoEntries) {
  auto archive = Archive::open(build_zip({}));
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->size(), 0u);
}

// Byte offsets within a one-entry archive named "a" with content "x", stored.
constexpr std::size_t kEnd = 30 + 1 + 1 + 46 + 1;  // where the end record starts
// The local header (30) plus name "a" (1) plus content "x" (1): the central header starts at 32.
// kEnd = 32 + 46 + 1 = 79.
constexpr std::size_t kCentral = 30 + 1 + 1;

Bytes one_entry() {
  return build_zip({{.name = "a", .content = "x"}});
}

// Little-endian writers for patching header fields in place.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(ZipArchive, OpenFailuresNameTheirProblem) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"html page", to_bytes("<html><body>502 Bad Gateway</body></html>"),
                   "invalid Zip archive: Could not find EOCD"});
  cases.push_back({"empty", {}, "invalid Zip archive: Could not find EOCD"});
  {
    Bytes b = one_entry();
    b.resize(b.size() - 5);
    cases.push_back({"cut short", b, "invalid Zip archive: Could not find EOCD"});
  }
  {
    Bytes b = one_entry();
    // Offset 20 of the end record is the comment length. It claims 10 bytes where none follow.
    put16(b, kEnd + 20, 10);
    cases.push_back({"comment", b, "invalid Zip archive: EOCD comment exceeds file boundary"});
  }
  {
    Bytes b = one_entry();
    // Offset 16 of the end record is the directory's offset. 1000 lies beyond the 79-byte start of
    // the end record.
    put32(b, kEnd + 16, 1000);
    cases.push_back({"cd offset", b, "invalid Zip archive: Invalid CDFH offset in EOCD"});
  }
  {
    Bytes b = one_entry();
    // Overwrites the central header's signature.
    put32(b, kCentral, 0x11111111);
    cases.push_back({"no cdfh", b, "invalid Zip archive: No CDFH found"});
  }
  {
    Bytes b = one_entry();
    // Offset 4 of the end record is this disk's number. Offset 6, patched below, is the disk where
    // the directory starts.
    put16(b, kEnd + 4, 1);
    cases.push_back({"disk", b, "invalid Zip archive: Multi-disk ZIP files are not supported"});
  }
  {
    Bytes b = one_entry();
    put16(b, kEnd + 6, 2);
    cases.push_back({"cd disk", b, "invalid Zip archive: Multi-disk ZIP files are not supported"});
  }
  {
    Bytes b = one_entry();
    put32(b, 0, 0x12345678);  // the local header loses its signature
    cases.push_back({"local", b, "invalid Zip archive: Could not find EOCD"});
  }
  {
    Bytes b = one_entry();
    // Offset 28 of the central header is the name length. 200 bytes run past the data.
    put16(b, kCentral + 28, 200);  // the name runs past the end of the data
    cases.push_back({"past end", b, "i/o error: failed to fill whole buffer"});
  }
  // open_error also checks that the file-backed open gives the same text.
  for (const auto& c : cases) EXPECT_EQ(open_error(c.bytes), c.text) << c.what;
}

TEST(ZipArchive, Zip64FailuresNameTheirProblem) {
  Bytes good = build_zip({{.name = "a", .content = "x"}}, {.zip64 = true});
  ASSERT_EQ(open_error(good), "opened");
  // Layout at the end of a Zip64 archive: the zip64 end record (56 bytes), its locator (20), then
  // the classic end record (22).
  const std::size_t end = good.size() - 22;
  const std::size_t locator = end - 20;
  const std::size_t end64 = locator - 56;
  struct Patch {
    const char* what;
    std::size_t at;
    int width;
    std::uint64_t value;
    std::string text;
  };
  const Patch patches[] = {
      {"locator disks", locator + 16, 4, 2, "Multi-disk ZIP files are not supported"},
      {"locator offset", locator + 8, 4, 0xFFFFFF, "Invalid EOCD64 Locator CD offset"},
      {"end64 signature", end64, 4, 0x11111111, "Could not find EOCD64"},
      {"record size", end64 + 4, 4, 20, "Low EOCD64 record size"},
      {"record too long", end64 + 4, 4, 400, "EOCD64 extends beyond EOCD64 locator"},
      {"entry counts", end64 + 24, 4, 3, "Invalid EOCD64: inconsistent number of files"},
      {"cd length", end64 + 40, 4, 5000, "Invalid EOCD64: inconsistent length"},
      {"disk vs locator", end64 + 16, 4, 1, "Invalid EOCD64: inconsistency with Locator data"},
      {"cd disk", end64 + 20, 4, 1, "Multi-disk ZIP files are not supported"},
  };
  for (const auto& p : patches) {
    Bytes b = good;
    // Every patch here is four bytes wide, written little-endian.
    if (p.width == 4) put32(b, p.at, static_cast<std::uint32_t>(p.value));
    EXPECT_EQ(open_error(b), "invalid Zip archive: " + p.text) << p.what;
  }
}

TEST(ZipArchive, TriesTheNextEarlierEndRecord) {
  // A stray end signature in the comment describes no directory; the real record still opens.
  std::string fake = "PK\x05\x06" + std::string(18, '\0');
  fake[10] = 5;  // five entries in a directory of size 0
  Bytes b = build_zip({{.name = "a", .content = "x"}}, {.comment = fake});
  auto entries = read_all(b);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].second, "x");
}

TEST(ZipArchive, EntryDataBeyondTheArchiveIsAnIoError) {
  Bytes b = build_zip({{.name = "a", .content = "hello"}});
  // The local header (30) plus name (1) plus content (5) puts the central header at 36. Its offset
  // 20 is the compressed size, set far past the archive's end.
  put32(b, 30 + 1 + 5 + 20, 100000);  // the directory's compressed size
  EXPECT_EQ(read_error(b), "i/o error: failed to fill whole buffer");
}

// 3000 entries of 100 to 799 bytes, every third one stored. The archive exceeds twice kKeptTail,
// so the directory cannot be served from the kept tail alone.
TEST(ZipArchive, AFileLargerThanItsKeptTailReadsAsFromMemory) {
  // A directory larger than the tail kept by default, and entries on both sides of it.
  std::vector<TestEntry> entries;
  for (int i = 0; i < 3000; ++i) {
    entries.push_back({.name = "assets/chunk-" + std::to_string(i) + ".js",
                       .content = text_of(100 + i % 700, i),
                       .method = static_cast<std::uint16_t>(i % 3 == 0 ? 0 : 8)});
  }
  for (bool zip64 : {false, true}) {
    Bytes bytes = build_zip(entries, {.prefix = "front", .zip64 = zip64});
    ASSERT_GT(bytes.size(), 2 * kKeptTail);
    // The in-memory read is the reference. Only the file-backed read, with the default tail, is
    // compared against it.
    auto expected = read_all_from(Archive::open(bytes));
    ASSERT_EQ(expected.size(), entries.size());
    EXPECT_EQ(read_all_from(open_from_file(bytes, kKeptTail)), expected) << zip64;
  }
}

}  // namespace
}  // namespace kwenlo::zip
