#pragma once
// Places keys into a perfect-hash map that the program's look-up reads back: for each key the
// slot phf_slot() computes from the chosen hash key and displacement pairs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/hash/perfect_hash.hpp"

namespace kwenlo::assetgen {

struct PhfLayout {
  std::uint64_t hash_key = 0;
  std::vector<hash::Displacement> displacements;
  std::vector<std::size_t> slots;  // slots[i]: index into the input keys of the entry at slot i
};

// Tries hash keys from a fixed sequence until one places every key; keys must be distinct.
PhfLayout build_phf(const std::vector<std::string>& keys);

}  // namespace kwenlo::assetgen
