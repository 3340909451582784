#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "platform/zip/archive.hpp"
#include "platform/zip/inflate64.hpp"
#include "unit/zip/zip_builder.hpp"

namespace kwenlo::zip {
namespace {

using testing::Bytes;

std::string sample(std::size_t size, unsigned seed, int alphabet) {
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < size) {
    if (rng() % 4 == 0 && text.size() > 300) {
      // Repeat an earlier stretch, near or far, short or long.
      std::size_t from = rng() % (text.size() - 1);
      std::size_t len = std::min<std::size_t>(3 + rng() % 300, text.size() - from);
      text += text.substr(from, len);
    } else {
      text.push_back(static_cast<char>('a' + rng() % alphabet));
    }
  }
  text.resize(size);
  return text;
}

// The streaming decoder over bytes held in memory (handed out 64 KiB at a time), its content
// gathered whole.
Result<void> inflate64(const Bytes& in, Bytes& out,
                       DeflateVariant variant = DeflateVariant::Deflate64) {
  const Source source(in);
  Bytes buffer;
  CompressedPieces pieces(source, 0, in.size(), buffer);
  out.clear();
  return zip::inflate64(
      pieces,
      [&out](std::span<const std::uint8_t> piece) -> Result<void> {
        out.insert(out.end(), piece.begin(), piece.end());
        return {};
      },
      variant);
}

// A final block with the fixed codes, written bit by bit.
class FixedBlock {
 public:
  FixedBlock() { bits(0b11, 3); }          // final, type 1
  void bits(std::uint32_t value, int n) {  // extra bits: least significant first
    for (int i = 0; i < n; ++i) bits_.push_back((value >> i) & 1);
  }
  void code(std::uint32_t code, int n) {  // Huffman codes: most significant first
    for (int i = n - 1; i >= 0; --i) bits_.push_back((code >> i) & 1);
  }
  void literal(char c) { code(0x30 + static_cast<std::uint8_t>(c), 8); }
  Bytes bytes() const {
    Bytes out((bits_.size() + 7) / 8);
    for (std::size_t i = 0; i < bits_.size(); ++i) out[i / 8] |= bits_[i] << (i % 8);
    return out;
  }

 private:
  std::vector<int> bits_;
};

// The decoder shares all but three table rows with plain deflate, so zlib's streams of every
// block kind check it.
TEST(Inflate64, DecodesWhatZlibEncodesInThePlainVariant) {
  struct Case {
    std::size_t size;
    int alphabet, level, strategy;
  };
  const Case cases[] = {{0, 4, 6, Z_DEFAULT_STRATEGY},
                        {1, 4, 6, Z_DEFAULT_STRATEGY},
                        {100000, 4, 9, Z_DEFAULT_STRATEGY},
                        {70000, 26, 0, Z_DEFAULT_STRATEGY},
                        {50000, 3, 6, Z_FIXED},
                        {50000, 200, 6, Z_HUFFMAN_ONLY},
                        {50000, 2, 1, Z_RLE},
                        // Beyond one input piece and the window, with stored blocks across the
                        // pieces' edges.
                        {600000, 200, 0, Z_DEFAULT_STRATEGY},
                        {400000, 200, 6, Z_DEFAULT_STRATEGY}};
  unsigned seed = 1;
  for (const auto& c : cases) {
    std::string text = sample(c.size, seed++, c.alphabet);
    Bytes out;
    auto rc =
        inflate64(testing::deflate_raw(text, c.level, c.strategy), out, DeflateVariant::Deflate);
    ASSERT_TRUE(rc) << rc.error();
    EXPECT_EQ(testing::to_string(out), text) << c.size << " " << c.strategy;
  }
}

TEST(Inflate64, DecodesThe7ZipFixtureWithFarDistances) {
  auto archive = Archive::open(testing::read_fixture("Deflate64.zip"));
  ASSERT_TRUE(archive) << archive.error();
  auto entry = archive->entry(1);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->name, "js/app.js");
  EXPECT_EQ(entry->method, 9);
  Bytes out;
  auto rc = archive->read(*entry, out);
  ASSERT_TRUE(rc) << rc.error();
  ASSERT_EQ(out.size(), 68000u);
  // The second half repeats the first at a distance of 34000, beyond a plain deflate window.
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 34000, out.begin() + 34000));
  // Two bits a character once; the repeat costs next to nothing only as a far match.
  EXPECT_LT(entry->compressed_size, 12000u);
}

TEST(Inflate64, RefusesDamagedAndCutShortData) {
  std::string text = sample(20000, 9, 5);
  Bytes good = testing::deflate_raw(text, 9, Z_DEFAULT_STRATEGY);
  Bytes out;
  Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  EXPECT_EQ(inflate64(cut, out).error(), "invalid deflate64");
  EXPECT_EQ(inflate64(Bytes{}, out).error(), "invalid deflate64");
  EXPECT_EQ(inflate64(Bytes{0x07}, out).error(), "invalid deflate64") << "block type 3";
  // A stored block whose length check does not match.
  EXPECT_EQ(inflate64(Bytes{0x01, 0x05, 0x00, 0x00, 0x00}, out).error(), "invalid deflate64");
  // A distance reaching before the start: literal 'a', then length 3 at distance 2.
  FixedBlock block;
  block.literal('a');
  block.code(1, 7);  // length code 257
  block.code(1, 5);  // distance code 1: distance 2
  block.code(0, 7);  // end of block
  out.clear();
  EXPECT_EQ(inflate64(block.bytes(), out).error(), "invalid deflate64");
}

TEST(Inflate64, Deflate64LengthCodeTakesSixteenExtraBits) {
  // Literal 'x', then length code 285 with extra bits 997 (length 1000) at distance 1.
  FixedBlock block;
  block.literal('x');
  block.code(0xC0 + (285 - 280), 8);
  block.bits(997, 16);
  block.code(0, 5);  // distance code 0: distance 1
  block.code(0, 7);  // end of block
  Bytes stream = block.bytes();
  Bytes out;
  ASSERT_TRUE(inflate64(stream, out, DeflateVariant::Deflate64));
  EXPECT_EQ(testing::to_string(out), std::string(1001, 'x'));
  out.clear();
  // In plain deflate the same code means 258 with no extra bits, so the stream reads otherwise.
  auto plain = inflate64(stream, out, DeflateVariant::Deflate);
  EXPECT_TRUE(!plain || out.size() != 1001);
}

}  // namespace
}  // namespace kwenlo::zip
