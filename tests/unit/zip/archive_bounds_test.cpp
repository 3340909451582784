// Hostile archives: entries that run past their recorded size, decoders asked for huge
// dictionaries or windows, fake end records and deep names stay within bounds of memory and work.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <string>

#include "platform/fs/fs.hpp"
#include "platform/zip/archive.hpp"
#include "platform/zip/decode.hpp"
#include "support/temp_dir.hpp"
#include "unit/zip/zip_builder.hpp"

namespace kwenlo::zip {
namespace {

using testing::build_zip;
using testing::Bytes;

Result<void> read_first(const Bytes& zip, std::vector<std::uint8_t>& out) {
  auto archive = Archive::open(zip);
  if (!archive) return fail(archive.error());
  auto entry = archive->entry(0);
  if (!entry) return fail(entry.error());
  return archive->read(*entry, out);
}

TEST(EntryBounds, NoEntryProducesMoreThanItsRecordedSize) {
  const std::string content(1 << 20, 'z');
  for (std::uint16_t method : {0, 8, 12, 14, 93, 95}) {
    Bytes zip =
        build_zip({{.name = "x.js", .content = content, .method = method, .recorded_size = 1000}});
    std::vector<std::uint8_t> out;
    auto read = read_first(zip, out);
    ASSERT_FALSE(read) << "method " << method;
    EXPECT_EQ(read.error(), kLongerThanRecorded) << "method " << method;
    // Nothing was set aside beyond what the recorded size allows.
    EXPECT_LT(out.capacity(), 4096u) << "method " << method;
  }
  // The same entries with their true size read whole.
  for (std::uint16_t method : {0, 8, 12, 14, 93, 95}) {
    Bytes zip = build_zip({{.name = "x.js", .content = content, .method = method}});
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(read_first(zip, out)) << "method " << method;
    EXPECT_EQ(out.size(), content.size());
  }
}

TEST(EntryBounds, Deflate64StopsAtItsRecordedSize) {
  // One stored block of five bytes, which reads alike in both variants of the decoder.
  const Bytes stream = {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b', 'c', 'd', 'e'};
  for (std::uint64_t recorded : {5u, 4u}) {
    std::vector<std::uint8_t> out;
    auto read = read_first(build_zip({{.name = "x.js",
                                       .content = "abcde",
                                       .method = 9,
                                       .data = stream,
                                       .recorded_size = recorded}}),
                           out);
    if (recorded == 5) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(testing::to_string(out), "abcde");
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), kLongerThanRecorded);
      EXPECT_TRUE(out.empty()) << "nothing beyond the recorded size is handed on";
    }
  }
}

// Runs `body` in a child whose address space may grow by at most `headroom` bytes; true when
// the child ended with status 0. A child that throws (memory refused) fails: it must never go
// on to run the rest of the tests.
template <class Body>
bool within_address_space(std::size_t headroom, Body body) {
  pid_t child = ::fork();
  if (child == 0) {
    bool passed = false;
    std::ifstream status("/proc/self/status");
    std::string line;
    std::size_t vm_kib = 0;
    while (std::getline(status, line)) {
      if (line.rfind("VmSize:", 0) == 0) vm_kib = std::stoul(line.substr(7));
    }
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = vm_kib * 1024 + headroom;
    ::setrlimit(RLIMIT_AS, &limit);
    try {
      passed = body();
    } catch (...) {
    }
    ::_exit(passed ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(EntryBounds, EveryMethodHandsItsContentOnInPiecesWithinItsWindow) {
  // 24 MiB of content read with 12 MiB of address space to spare: only a decoder that hands
  // its content on in pieces, holding no more than its window, gets through.
  const std::string content(24u << 20, 'k');
  for (std::uint16_t method : {0, 8, 9, 12, 14, 93, 95}) {
    testing::TestEntry entry{.name = "big.js", .content = content, .method = method};
    // Deflate at level 0 is made of stored blocks, which Deflate64 reads alike.
    if (method == 9) entry.data = testing::compress(8, content, 0);
    auto archive = Archive::open(build_zip({entry}));
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_TRUE(within_address_space(
        12u << 20,
        [&] {
          ReadRoom room;
          std::uint64_t total = 0;
          std::size_t largest = 0;
          auto read = archive->read(*archive->entry(0), room,
                                    [&](std::span<const std::uint8_t> piece) -> Result<void> {
                                      total += piece.size();
                                      largest = std::max(largest, piece.size());
                                      return {};
                                    });
          return read && total == content.size() && largest <= (256u << 10);
        }))
        << "method " << method;
  }
}

TEST(EntryBounds, AnLzmaHeaderAskingFor4GiBOfDictionaryGetsWhatTheEntryNeeds) {
  const std::string content(100000, 'q');
  Bytes data = testing::compress(14, content);
  // ZIP's LZMA header: version (2), properties size (2), properties: lc/lp/pb, dictionary.
  for (int i = 5; i < 9; ++i) data[i] = 0xFF;
  Bytes zip = build_zip(
      {{.name = "x.js", .content = content, .method = 14, .flags = 0x0002, .data = data}});
  EXPECT_TRUE(within_address_space(512u << 20, [&] {
    std::vector<std::uint8_t> out;
    return read_first(zip, out).has_value() && out.size() == content.size();
  }));
}

// An XZ stream whose block header asks for the LZMA2 dictionary `code` stands for (40: 4 GiB).
Bytes xz_asking_for_dictionary(const std::string& content, std::uint8_t code) {
  Bytes data = testing::compress(95, content);
  // Stream header (12 bytes), then the block header: its size, flags, the optional sizes, then
  // the one filter (id 0x21, one property byte), padding and its CRC-32.
  const std::size_t start = 12;
  const std::size_t header_size = (data[start] + 1u) * 4;
  std::size_t at = start + 2;
  const int sizes = ((data[start + 1] & 0x40) ? 1 : 0) + ((data[start + 1] & 0x80) ? 1 : 0);
  for (int i = 0; i < sizes; ++i) {
    while (data[at] & 0x80) ++at;
    ++at;
  }
  EXPECT_EQ(data[at], 0x21);  // LZMA2
  EXPECT_EQ(data[at + 1], 1);
  data[at + 2] = code;
  const std::size_t crc_at = start + header_size - 4;
  const auto crc = static_cast<std::uint32_t>(::crc32(0, data.data() + start, crc_at - start));
  for (int i = 0; i < 4; ++i) data[crc_at + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return data;
}

// A Zstandard frame with one raw block of `content`, whose header asks for a 2 GiB window.
Bytes zstd_asking_for_2gib_window(const std::string& content) {
  Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 21 << 3};  // window log 10 + 21
  const std::uint32_t block = static_cast<std::uint32_t>(content.size() << 3) | 1;  // last, raw
  for (int i = 0; i < 3; ++i) frame.push_back(static_cast<std::uint8_t>(block >> (8 * i)));
  frame.insert(frame.end(), content.begin(), content.end());
  return frame;
}

TEST(EntryBounds, DictionariesBeyondTheCeilingAreRefusedWhateverTheRecordedSize) {
  // The committed fuzz input: a 10-byte entry whose LZMA header asks for 4 GiB of dictionary.
  const Bytes fault = testing::read_fixture("fault-lzma-4gib-dictionary.zip");
  // The same entry recorded as 2 GiB: the recorded size no longer caps the dictionary.
  Bytes fault_2gib = fault;
  for (std::size_t at : {std::size_t{22}, std::size_t{65 + 24}}) {
    // Uncompressed size 0x80000000 in the local and the central header.
    const std::uint8_t size[4] = {0x00, 0x00, 0x00, 0x80};
    std::copy(std::begin(size), std::end(size), fault_2gib.begin() + static_cast<long>(at));
  }
  const std::string content = "<!doctype html>";
  const std::uint64_t two_gib = 2ull << 30;
  auto entry = [&](std::uint16_t method, Bytes data) {
    return build_zip({{.name = "index.html",
                       .content = content,
                       .method = method,
                       .data = std::move(data),
                       .recorded_size = two_gib}});
  };
  struct Case {
    const char* what;
    Bytes zip;
    std::string error;
  };
  const Case cases[] = {
      {"fault input", fault, "Invalid checksum"},
      {"fault input, 2 GiB recorded", fault_2gib,
       "the entry needs an LZMA dictionary of 2048 MiB; this reader allows at most 128 MiB"},
      {"XZ, 4 GiB dictionary", entry(95, xz_asking_for_dictionary(content, 40)),
       "the entry needs 4097 MiB of XZ decoder memory; this reader allows at most 129 MiB"},
      {"Zstandard, 2 GiB window", entry(93, zstd_asking_for_2gib_window(content)),
       "the entry needs a Zstandard window larger than 128 MiB, the most this reader allows "
       "for it"},
  };
  for (const Case& c : cases) {
    // Refused without reserving what the header asks for.
    EXPECT_TRUE(within_address_space(256u << 20, [&] {
      std::vector<std::uint8_t> out;
      return !read_first(c.zip, out).has_value();
    })) << c.what;
    std::vector<std::uint8_t> out;
    auto read = read_first(c.zip, out);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error(), c.error) << c.what;
  }
  // Up to the ceiling, a recorded size that needs it still gets it: a 64 MiB XZ dictionary
  // (the strongest standard setting) decodes.
  auto read = [&](Bytes zip) {
    std::vector<std::uint8_t> out;
    auto done = read_first(zip, out);
    return done ? testing::to_string(out) : done.error();
  };
  EXPECT_EQ(read(build_zip({{.name = "index.html",
                             .content = content,
                             .method = 95,
                             .data = xz_asking_for_dictionary(content, 28)}})),
            content);
}

TEST(ArchiveBounds, FakeEndRecordsInTheCommentCostBoundedWork) {
  std::vector<testing::TestEntry> entries;
  for (int i = 0; i < 2000; ++i)
    entries.push_back({.name = "f" + std::to_string(i), .content = "x"});
  Bytes honest = build_zip(entries);
  // The end record copied into the comment with one entry too many: each copy leads to the
  // whole directory and fails only at its end.
  Bytes end_record(honest.end() - 22, honest.end());
  std::uint16_t count = static_cast<std::uint16_t>(end_record[10] | (end_record[11] << 8)) + 1;
  end_record[8] = end_record[10] = static_cast<std::uint8_t>(count);
  end_record[9] = end_record[11] = static_cast<std::uint8_t>(count >> 8);
  end_record[20] = end_record[21] = 0;
  std::string comment;
  while (comment.size() + 22 < 60000) comment.append(end_record.begin(), end_record.end());
  Bytes hostile = build_zip(entries, {.comment = comment});
  // The honest record at the very end is tried first and still opens the archive.
  auto archive = Archive::open(hostile);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->size(), 2000u);
}

}  // namespace
}  // namespace kwenlo::zip
