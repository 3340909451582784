#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/hash/siphash.hpp"

namespace kwenlo::hash {
namespace {

std::uint64_t le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The hand-written SipHash is checked through its round counts: run as SipHash-2-4 it must
// give exactly what libsodium's independent SipHash-2-4 (128-bit output) gives.
TEST(SipHash, TwoFourRoundsAgreeWithLibsodiumOnManyInputs) {
  ASSERT_GE(sodium_init(), 0);
  std::mt19937_64 random(7);
  int checked = 0;
  for (std::size_t length = 0; length < 200; ++length) {
    for (int trial = 0; trial < 8; ++trial) {
      std::vector<std::uint8_t> data(length);
      for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
      const std::uint64_t k0 = trial == 0 ? 0 : random();
      const std::uint64_t k1 = random();
      unsigned char key[crypto_shorthash_siphashx24_KEYBYTES];
      for (int i = 0; i < 8; ++i) {
        key[i] = static_cast<unsigned char>(k0 >> (8 * i));
        key[8 + i] = static_cast<unsigned char>(k1 >> (8 * i));
      }
      unsigned char out[crypto_shorthash_siphashx24_BYTES];
      crypto_shorthash_siphashx24(out, data.data(), data.size(), key);
      const Hash128 ours = siphash_128(2, 4, k0, k1, data);
      ASSERT_EQ(ours.h1, le64(out)) << "length " << length << " trial " << trial;
      ASSERT_EQ(ours.h2, le64(out + 8)) << "length " << length << " trial " << trial;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 1600);
}

// SipHash-1-3 runs the same code with fewer rounds; it must not fall back to 2-4 and must
// depend on every input: key words, each byte and the length.
TEST(SipHash, OneThreeRoundsAreTheirOwnFunctionOfKeyAndEveryByte) {
  const std::vector<std::uint8_t> data{'/', 'i', 'n', 'd', 'e', 'x', '.', 'h', 't', 'm', 'l'};
  const Hash128 base = siphash13_128(0, 42, data);
  EXPECT_NE(base, siphash_128(2, 4, 0, 42, data));
  EXPECT_NE(base, siphash13_128(0, 43, data));
  EXPECT_NE(base, siphash13_128(1, 42, data));
  for (std::size_t i = 0; i < data.size(); ++i) {
    auto changed = data;
    changed[i] ^= 1;
    EXPECT_NE(base, siphash13_128(0, 42, changed)) << i;
  }
  auto longer = data;
  longer.push_back(0);
  EXPECT_NE(base, siphash13_128(0, 42, longer));
}

}  // namespace
}  // namespace kwenlo::hash
