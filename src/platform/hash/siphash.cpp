/*
 * Computes SipHash-c-d with 128-bit output. The data is absorbed in little-endian 64-bit words,
 * then a final word carries the tail bytes and the length. Two finalizations, separated by
 * different xors, give the two output words.
 */
#include "platform/hash/siphash.hpp"

#include <bit>

namespace kwenlo::hash {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t m, int rounds) {
    v3 ^= m;
    for (int i = 0; i < rounds; ++i) round();
    v0 ^= m;
  }

  std::uint64_t finalize(int rounds) {
    for (int i = 0; i < rounds; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

std::uint64_t load_le64(const std::uint8_t* p, std::size_t n) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) word |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return word;
}

}  // namespace

Hash128 siphash_128(int compression_rounds, int finalization_rounds, std::uint64_t k0,
                    std::uint64_t k1, std::span<const std::uint8_t> data) {
  // These are SipHash's fixed initial constants, each xored with one key half.
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;  // the 128-bit form's domain separation

  // whole is the length rounded down to 8. For 13 bytes, whole is 8 and the last word holds the 5
  // tail bytes with 13 in its top byte. Only the length's low 8 bits survive the shift.
  const std::size_t whole = data.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8)
    s.compress(load_le64(data.data() + i, 8), compression_rounds);
  const std::uint64_t last = (static_cast<std::uint64_t>(data.size()) << 56) |
                             load_le64(data.data() + whole, data.size() - whole);
  s.compress(last, compression_rounds);

  s.v2 ^= 0xee;
  Hash128 out;
  out.h1 = s.finalize(finalization_rounds);
  // The second output word comes from further rounds on the state already finalized, after this
  // extra xor.
  s.v1 ^= 0xdd;
  out.h2 = s.finalize(finalization_rounds);
  return out;
}

}  // namespace kwenlo::hash
