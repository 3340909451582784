#pragma once
// SipHash with 128-bit output. Written by hand: the Debian libraries offer SipHash-2-4 only
// (libsodium, GLib's private copy), while the asset table's look-up needs SipHash-1-3.
#include <cstdint>
#include <span>

namespace kwenlo::hash {

struct Hash128 {
  std::uint64_t h1 = 0;  // the first output word (output bytes 0..7, little-endian)
  std::uint64_t h2 = 0;  // the second output word (output bytes 8..15)
  bool operator==(const Hash128&) const = default;
};

// SipHash-c-d in its published 128-bit form, keyed by (k0, k1). The round counts are
// parameters so the code can be checked against SipHash-2-4 implementations.
Hash128 siphash_128(int compression_rounds, int finalization_rounds, std::uint64_t k0,
                    std::uint64_t k1, std::span<const std::uint8_t> data);

inline Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1,
                             std::span<const std::uint8_t> data) {
  return siphash_128(1, 3, k0, k1, data);
}

}  // namespace kwenlo::hash
