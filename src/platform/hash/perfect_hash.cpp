/*
 * Maps a key to its one candidate slot. A single SipHash-1-3 of the key under hash_key is split
 * into three 32-bit values, and g selects the displacement pair that mixes f1 and f2 into a slot
 * index.
 */
#include "platform/hash/perfect_hash.hpp"

#include "platform/hash/siphash.hpp"

namespace kwenlo::hash {

PhfHashes phf_hashes(std::uint64_t hash_key, std::string_view key) {
  const Hash128 h = siphash13_128(
      0, hash_key, std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
  // g is the high half of h1 and f1 its low half. f2 is the low half of h2, and the high half of
  // h2 goes unused.
  return PhfHashes{.g = static_cast<std::uint32_t>(h.h1 >> 32),
                   .f1 = static_cast<std::uint32_t>(h.h1),
                   .f2 = static_cast<std::uint32_t>(h.h2)};
}

std::size_t phf_slot(const PhfHashes& hashes, std::span<const Displacement> displacements,
                     std::size_t entry_count) {
  const Displacement& d = displacements[hashes.g % displacements.size()];
  const std::uint32_t mixed = d.d2 + hashes.f1 * d.d1 + hashes.f2;  // wraps modulo 2^32
  return mixed % entry_count;
}

}  // namespace kwenlo::hash
