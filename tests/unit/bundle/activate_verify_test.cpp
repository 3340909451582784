/*
 * Unit tests for the pieces an activation is built from. They cover the streaming SHA-256 hasher,
 * the folder layout below the data folder, checksum text trimming and comparison, and
 * ArchiveCheck, which hashes an opened archive and compares the result with an expected checksum.
 * The local verify_archive helper chains open_archive and ArchiveCheck::wait, the way an
 * activation checks an archive before unpacking it. A digest mismatch must request a stop on the
 * token from failed(). Extraction must also notice bytes that were rewritten after the check.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lib/bundle/activate_extract.hpp"
#include "lib/bundle/activate_verify.hpp"
#include "lib/bundle/bundle_dirs.hpp"
#include "platform/hash/sha256.hpp"
#include "unit/bundle/activate_support.hpp"

namespace kwenlo::bundle {
namespace {

using testing::ScratchFolder;
using zip::testing::Bytes;
using zip::testing::to_bytes;

// The SHA-256 digest of zero bytes, as the first assertion below confirms.
constexpr const char* kEmptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(Sha256Hex, GivesLowerCaseDigitsOfKnownDigests) {
  EXPECT_EQ(hash::sha256_hex({}), kEmptyDigest);
  EXPECT_EQ(hash::sha256_hex(to_bytes("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hash::sha256_hex(to_bytes(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // In pieces of every size around the 64-byte block: the same digest.
  const Bytes million = to_bytes(std::string(1000000, 'a'));
  hash::Sha256 sha;
  // Piece sizes cycle so that updates start and end at shifting offsets within the 64-byte block.
  // The first pieces cover byte 0, bytes 1–63, 64–127, 128–192 and 193–319.
  const std::size_t sizes[] = {1, 63, 64, 65, 127, 4096, 100001};
  for (std::size_t at = 0, i = 0; at < million.size(); ++i) {
    // The min clips the final piece, so the subspan never runs past the end of the million bytes.
    std::size_t n = std::min(sizes[i % std::size(sizes)], million.size() - at);
    sha.update(std::span(million).subspan(at, n));
    at += n;
  }
  EXPECT_EQ(sha.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(BundleFolders, AreFormedBelowTheLocalDataFolder) {
  // The folders are formed by plain path joining below the given data folder.
  auto f = bundle_folders("/home/u/.local/share/app.id");
  EXPECT_EQ(f.root, "/home/u/.local/share/app.id/hot-bundle");
  EXPECT_EQ(f.staging, "/home/u/.local/share/app.id/hot-bundle/staging");
  EXPECT_EQ(f.active, "/home/u/.local/share/app.id/hot-bundle/active");
  EXPECT_EQ(f.previous, "/home/u/.local/share/app.id/hot-bundle/previous");
}

TEST(ChecksumText, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  // Each pair is a raw text and its trimmed form. Inner spaces, zero-width characters, the
  // byte-order mark and a trailing non-space multibyte character all stay.
  const std::pair<std::string, std::string> cases[] = {
      {"  abc\r\n", "abc"},
      {"\t\v\f abc", "abc"},
      {"\xC2\x85\xC2\xA0"
       "abc\xE3\x80\x80",
       "abc"},  // U+0085, U+00A0, U+3000
      {"\xE2\x80\x80"
       "abc\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9",
       "abc"},  // U+2000, 200A, 2028/9
      {"\xE1\x9A\x80"
       "a\xE2\x80\xAF\xE2\x81\x9F",
       "a"},  // U+1680, U+202F, U+205F
      {"a b", "a b"},
      {"\xE2\x80\x8B"
       "abc",
       "\xE2\x80\x8B"
       "abc"},  // U+200B is no white space
      {"\xEF\xBB\xBF"
       "abc",
       "\xEF\xBB\xBF"
       "abc"},  // nor is U+FEFF
      {"abc\xE4\xB8\xAD", "abc\xE4\xB8\xAD"},
      {" \n ", ""},
      {"", ""},
  };
  for (const auto& [raw, trimmed] : cases) EXPECT_EQ(trim_unicode_white_space(raw), trimmed) << raw;
}

TEST(ChecksumText, ComparesEqualLengthsFoldingAsciiCapitalsOnly) {
  // Texts match only at equal length, with ASCII capitals folded to lower case. A longer text, a
  // different letter, or a non-ASCII letter differing only in case all fail to match.
  EXPECT_TRUE(checksum_matches("ABCdef09", "abcdef09"));
  EXPECT_TRUE(checksum_matches("", ""));
  EXPECT_FALSE(checksum_matches("abc", "abcd"));
  EXPECT_FALSE(checksum_matches("abcg", "abcd"));
  EXPECT_FALSE(checksum_matches("\xC3\x89", "\xC3\xA9")) << "É is not folded";
}

// The archive opened and its digest checked before anything else, as an activation does when it
// cannot unpack meanwhile.
Result<zip::Source> verify_archive(std::string_view path,
                                   std::optional<std::string_view> checksum) {
  // An open failure is returned with its error unchanged.
  auto source = open_archive(path);
  if (!source) return source;
  ArchiveCheck check(source->file(), checksum);
  // The failed check's text is carried into this function's result type through fail.
  if (auto checked = check.wait(); !checked) return fail(checked.error());
  // After a passing check, the stop token that tells concurrent work to give up must not have been
  // requested.
  EXPECT_FALSE(check.failed().stop_requested());
  return source;
}

class VerifyArchive : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  // These bytes are never parsed as ZIP here; opening and checking only hash the raw file.
  Bytes bytes = to_bytes("not checked as an archive here");
  std::string digest = hash::sha256_hex(bytes);
};

TEST_F(VerifyArchive, AcceptsTheDigestInAnyLetterCaseWithSurroundingBlanks) {
  std::string path = scratch.put_archive(bytes);
  std::string upper = digest;
  // The cast to unsigned char keeps toupper defined for every byte value.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Four forms of the right digest are tried: lower case, upper case, and each of them wrapped in
  // blanks and line ends.
  for (const std::string& checksum : {digest, upper, " " + digest + "\n", "\t" + upper + "\r\n"}) {
    auto read = verify_archive(path, checksum);
    ASSERT_TRUE(read) << read.error();
    Bytes buffer;
    // A verified source still serves the original bytes from offset 0 and reports their size.
    auto held = read->read(0, bytes.size(), buffer);
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(Bytes(held->begin(), held->end()), bytes);
    EXPECT_EQ(read->size(), bytes.size());
  }
}

TEST_F(VerifyArchive, RefusesEveryOtherChecksumShowingItAsTrimmed) {
  std::string path = scratch.put_archive(bytes);
  // Each case pairs a checksum with how the error must show it: trimmed, with nothing shown for an
  // absent checksum, and with a "sha256:" prefix kept rather than stripped.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {" \t\n", ""},
      {"sha256:" + digest, "sha256:" + digest},
      {digest.substr(1), digest.substr(1)},
      {digest + "0", digest + "0"},
      {" " + std::string(64, '0') + " ", std::string(64, '0')},
      {"ABC", "ABC"},
  };
  for (const auto& [checksum, shown] : cases) {
    auto source = open_archive(path);
    ASSERT_TRUE(source) << source.error();
    ArchiveCheck check(source->file(),
                       checksum ? std::optional<std::string_view>(*checksum) : std::nullopt);
    auto checked = check.wait();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), "Bundle 校验失败: expected " + shown + ", actual " + digest);
    EXPECT_TRUE(check.failed().stop_requested()) << "work done meanwhile is told to stop";
  }
}

TEST_F(VerifyArchive, AMissingArchiveIsNamedAsSent) {
  // This path was never created.
  std::string missing = scratch.hot_bundle().string() + "/bundle-9.zip";
  EXPECT_EQ(verify_archive(missing, "wrong").error(), "ZIP 文件不存在: " + missing);
  EXPECT_EQ(verify_archive("", digest).error(), "ZIP 文件不存在: ");
  // A path carrying an embedded NUL counts as missing, and the error repeats all of its bytes.
  std::string with_nul = scratch.put_archive(bytes) + std::string("\0.txt", 5);
  EXPECT_EQ(verify_archive(with_nul, digest).error(), "ZIP 文件不存在: " + with_nul);
}

TEST_F(VerifyArchive, AFolderPassesTheExistenceTestAndFailsTheRead) {
  // A folder is given the archive's name.
  std::filesystem::create_directories(scratch.hot_bundle() / "bundle-1.zip");
  EXPECT_EQ(verify_archive((scratch.hot_bundle() / "bundle-1.zip").string(), "wrong").error(),
            "读取 ZIP 失败: Is a directory (os error 21)");
}

TEST_F(VerifyArchive, APipeOrDeviceIsRefusedBeforeItIsRead) {
  // A pipe without a writer would block the task forever, /dev/zero would fill memory.
  std::filesystem::create_directories(scratch.hot_bundle());
  auto pipe = scratch.hot_bundle() / "bundle-1.zip";
  // This named pipe never gets a writer.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(verify_archive(pipe.string(), digest).error(), "读取 ZIP 失败: not a regular file");
  EXPECT_EQ(verify_archive("/dev/zero", digest).error(), "读取 ZIP 失败: not a regular file");
}

TEST_F(VerifyArchive, AnEmptyFileWithTheDigestOfNothingPasses) {
  // A zero-byte archive passes only against the digest of nothing.
  std::string path = scratch.put_archive({});
  auto read = verify_archive(path, kEmptyDigest);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size(), 0u);
}

TEST_F(VerifyArchive, AnArchiveThatChangesAfterItsCheckIsNotUnpacked) {
  // The archive is hashed as it is read and read again where it is unpacked: bytes written in
  // between were never checked, so the extraction fails instead of installing them.
  Bytes archive = zip::testing::build_zip({{.name = "index.html", .content = "checked"}});
  std::string path = scratch.put_archive(archive);
  auto checked = verify_archive(path, hash::sha256_hex(archive));
  ASSERT_TRUE(checked) << checked.error();
  // The archive is overwritten after it has passed its check.
  zip::testing::write_file(path, zip::testing::build_zip({{.name = "index.html", .content = "x"}}));
  // Extraction reads the file again, detects the change and refuses it.
  auto rc = extract_to_staging(std::move(*checked), scratch.staging(), "1");
  ASSERT_FALSE(rc);
  EXPECT_EQ(rc.error(), "读取 ZIP 失败: the archive changed while it was unpacked");
  // Unchanged, the same archive goes through.
  checked = verify_archive(scratch.put_archive(archive), hash::sha256_hex(archive));
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_TRUE(extract_to_staging(std::move(*checked), scratch.staging(), "1"));
}

}  // namespace
}  // namespace kwenlo::bundle
