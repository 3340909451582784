/*
 * Searches for a hash key, plus one displacement pair per bucket, that sends each key to its own
 * slot in a table exactly as long as the key list. build_phf draws candidate hash keys from
 * splitmix64 with a fixed starting state, so the same keys give the same layout on each run.
 * try_place attempts a full placement for each candidate.
 */
#include "phf_build.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace kwenlo::assetgen {
namespace {

// Average number of keys that share one displacement pair.
constexpr std::size_t kKeysPerBucket = 5;
constexpr int kMaxAttempts = 1000;

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::optional<PhfLayout> try_place(const std::vector<std::string>& keys, std::uint64_t hash_key) {
  const std::size_t n = keys.size();
  // Rounds up: 12 keys give 3 buckets, with about 5 keys per bucket on average.
  const std::size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<hash::PhfHashes> hashes;
  hashes.reserve(n);
  for (const auto& key : keys) hashes.push_back(hash::phf_hashes(hash_key, key));

  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  // Fullest buckets first, while the table still has room for them.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  PhfLayout layout{.hash_key = hash_key,
                   .displacements = std::vector<hash::Displacement>(bucket_count),
                   .slots = {}};
  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  std::vector<std::size_t> table(n, kFree);
  std::vector<std::uint64_t> trial(n, 0);  // generation mark of slots taken by the current try
  std::uint64_t generation = 0;
  std::vector<std::pair<std::size_t, std::size_t>> placing;

  for (std::size_t b : order) {
    bool placed = false;
    // Pairs are tried with d1 and d2 each below n, so a bucket gets up to n*n trials; the first
    // pair that fits is kept.
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        // A new generation for each trial pair marks its slots without clearing trial. It also
        // catches two keys of one bucket landing in the same slot.
        ++generation;
        placing.clear();
        const std::vector<hash::Displacement> one{{d1, d2}};
        bool fits = true;
        for (std::size_t key : buckets[b]) {
          // g of every key of this bucket selects this pair, so a one-pair list stands in.
          const std::size_t slot = hash::phf_slot(hashes[key], one, n);
          if (table[slot] != kFree || trial[slot] == generation) {
            fits = false;
            break;
          }
          trial[slot] = generation;
          placing.emplace_back(slot, key);
        }
        if (!fits) continue;
        layout.displacements[b] = {d1, d2};
        for (auto [slot, key] : placing) table[slot] = key;
        placed = true;
      }
    }
    // A bucket with no fitting pair rejects this hash key entirely.
    if (!placed) return std::nullopt;
  }
  layout.slots = std::move(table);
  return layout;
}

}  // namespace

PhfLayout build_phf(const std::vector<std::string>& keys) {
  // An empty key list gives an empty layout without trying any hash key.
  if (keys.empty()) return PhfLayout{};
  std::uint64_t seed_state = 0x6b77656e6c6f0001ULL;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    if (auto layout = try_place(keys, splitmix64(seed_state))) return *std::move(layout);
  }
  // Duplicate keys hash alike and land in the same slot, so no candidate can place them.
  throw std::runtime_error("no hash key places every key (duplicate keys?)");
}

}  // namespace kwenlo::assetgen
