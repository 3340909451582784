/*
 * Round-trips generated byte vectors through brotli_encode (second argument 5) and brotli_decode,
 * requiring the decoded bytes to equal the input exactly at sizes around the decoder's buffers. A
 * second test requires brotli_decode to return an empty optional for truncated, extended, empty or
 * junk streams. Seeding each sample by its size keeps every failing case repeatable.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/compress/brotli.hpp"

namespace kwenlo::compress {
namespace {

std::vector<std::uint8_t> sample(std::size_t size, bool compressible) {
  // Seeding with the size gives each size the same bytes on every run; size 0 gives an empty
  // vector.
  std::mt19937 random(static_cast<unsigned>(size));
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // The literal has 14 characters, so random() % 14 never reaches its terminating zero.
    bytes[i] = compressible ? static_cast<std::uint8_t>("abcab cabbage\n"[random() % 14])
                            : static_cast<std::uint8_t>(random());
  }
  return bytes;
}

// Sizes around the 4096-byte working buffers, in both directions: compressible data makes a
// short stream with a long output, random data a stream longer than one input buffer.
TEST(Brotli, DecodesWholeStreamsAcrossWorkingBufferBoundaries) {
  for (bool compressible : {true, false}) {
    for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 12289u, 300000u}) {
      const auto data = sample(size, compressible);
      const auto stream = brotli_encode(data, 5);
      const auto decoded = brotli_decode(stream);
      ASSERT_TRUE(decoded.has_value()) << size << " compressible " << compressible;
      EXPECT_EQ(*decoded, data) << size << " compressible " << compressible;
    }
  }
}

TEST(Brotli, BrokenStreamsYieldNothing) {
  const auto data = sample(50000, false);
  const auto stream = brotli_encode(data, 5);
  // Guarantees that the 4096-byte cut below ends well inside the stream.
  ASSERT_GT(stream.size(), 3 * 4096u);

  auto truncated = stream;
  truncated.resize(stream.size() - 1);
  EXPECT_FALSE(brotli_decode(truncated).has_value());
  truncated.resize(4096);
  EXPECT_FALSE(brotli_decode(truncated).has_value());

  auto extended = stream;
  // A complete stream followed by one extra byte must fail too, so leftover input counts as an
  // error.
  extended.push_back(0);
  EXPECT_FALSE(brotli_decode(extended).has_value());

  EXPECT_FALSE(brotli_decode(std::vector<std::uint8_t>{}).has_value());
  EXPECT_FALSE(brotli_decode(std::vector<std::uint8_t>(100, 0xff)).has_value());
}

}  // namespace
}  // namespace kwenlo::compress
