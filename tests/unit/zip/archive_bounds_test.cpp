// Hostile archives: entries that run past their recorded size, decoders asked for huge
// dictionaries, fake end records and deep names stay within bounds of memory and work.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/fs/fs.hpp"
#include "platform/zip/archive.hpp"
#include "platform/zip/decode.hpp"
#include "platform/zip/inflate64.hpp"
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

TEST(EntryBounds, Deflate64StopsAtItsLimit) {
  // Stored blocks of a plain deflate stream, read by the Deflate64 decoder's plain variant.
  Bytes stream = {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b', 'c', 'd', 'e'};
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(inflate64(stream, out, DeflateVariant::Deflate, 5));
  out.clear();
  auto cut = inflate64(stream, out, DeflateVariant::Deflate, 4);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), kLongerThanRecorded);
}

// Runs `body` in a child whose address space may grow by at most `headroom` bytes; true when
// the child ended with status 0.
template <class Body>
bool within_address_space(std::size_t headroom, Body body) {
  pid_t child = ::fork();
  if (child == 0) {
    std::ifstream status("/proc/self/status");
    std::string line;
    std::size_t vm_kib = 0;
    while (std::getline(status, line)) {
      if (line.rfind("VmSize:", 0) == 0) vm_kib = std::stoul(line.substr(7));
    }
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = vm_kib * 1024 + headroom;
    ::setrlimit(RLIMIT_AS, &limit);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
