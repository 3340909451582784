#pragma once
// Perfect-hash maps over constant tables: one SipHash-1-3 and one key comparison per look-up,
// no probing. The build step that writes the tables places every key by the same rule.
#include <cstdint>
#include <span>
#include <string_view>

namespace kwenlo::hash {

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

// The three 32-bit values a key's hash gives: g picks the displacement pair, f1 and f2 are
// displaced by it.
struct PhfHashes {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};

PhfHashes phf_hashes(std::uint64_t hash_key, std::string_view key);

// The slot where `key` must be if it is present at all; `entry_count` must not be zero.
std::size_t phf_slot(const PhfHashes& hashes, std::span<const Displacement> displacements,
                     std::size_t entry_count);

template <class Value>
struct PhfEntry {
  std::string_view key;
  Value value;
};

template <class Value>
struct PerfectHashMap {
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const PhfEntry<Value>> entries;

  const PhfEntry<Value>* find(std::string_view key) const {
    if (displacements.empty() || entries.empty()) return nullptr;
    const auto& entry = entries[phf_slot(phf_hashes(hash_key, key), displacements, entries.size())];
    return entry.key == key ? &entry : nullptr;
  }
};

}  // namespace kwenlo::hash
