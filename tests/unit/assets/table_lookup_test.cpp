// Look-up of generated tables, checked against the look-up algorithm written out here on its
// own (not through the platform's map code), and near-misses that must find nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "dist_assets.hpp"
#include "fixture_assets.hpp"
#include "lib/context/embedded_assets.hpp"
#include "platform/hash/siphash.hpp"
#include "synthetic_assets.hpp"

namespace kwenlo::testing {
namespace {

// Steps 1 to 6 of the look-up, written out: SipHash-1-3 (128-bit) keyed (0, hash key) over
// the key's bytes; g, f1, f2 from the two output words; the pair at g; the displaced index.
template <class V>
std::optional<std::size_t> written_out_lookup(const hash::PerfectHashMap<V>& map,
                                              std::string_view key) {
  // An empty displacement list means an empty map, so the answer is absent before any hashing, and
  // the modulo by the list size further down never divides by zero.
  if (map.displacements.empty()) return std::nullopt;
  const hash::Hash128 h = hash::siphash13_128(
      0, map.hash_key, {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
  // g comes from the upper 32 bits of the first output word, while f1 and f2 take the lower 32
  // bits of the first and second words, so g and f1 come from separate halves of h1.
  const std::uint32_t g = static_cast<std::uint32_t>(h.h1 >> 32);
  const std::uint32_t f1 = static_cast<std::uint32_t>(h.h1 & 0xffffffffu);
  const std::uint32_t f2 = static_cast<std::uint32_t>(h.h2 & 0xffffffffu);
  // With 23 entries there are five pairs (see the size check in the first test), so a g of 12
  // selects pair 12 % 5 = 2.
  const auto& pair = map.displacements[g % map.displacements.size()];
  // The sum is widened to 64 bits and then reduced modulo 2^32, so it matches 32-bit wrapping
  // arithmetic. For example, d2 = 1, f1 = 2, d1 = 3 and f2 = 4 give 1 + 6 + 4 = 11, and 11 % 23
  // entries picks index 11.
  const std::uint64_t mixed =
      (static_cast<std::uint64_t>(pair.d2) + static_cast<std::uint64_t>(f1) * pair.d1 + f2) %
      (std::uint64_t{1} << 32);
  const std::size_t index = static_cast<std::size_t>(mixed % map.entries.size());
  // The displaced index always lands on some slot, even for a key the table never held, so only
  // the key comparison tells a hit from a miss.
  if (map.entries[index].key != key) return std::nullopt;
  return index;
}

// Builds eight slight variants of a key: fully upper-cased, first lower-case letter raised, last
// byte plus one, first byte replaced by a backslash, last byte dropped, a slash appended, first
// byte dropped, and a NUL appended. The key must not be empty, because back() and [0] are used.
std::vector<std::string> near_misses(const std::string& key) {
  std::vector<std::string> out;
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  out.push_back(upper);
  std::string flipped_case = key;
  for (char& c : flipped_case) {
    if (std::islower(static_cast<unsigned char>(c))) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    }
  }
  out.push_back(flipped_case);
  std::string last_plus_one = key;
  last_plus_one.back() = static_cast<char>(last_plus_one.back() + 1);
  out.push_back(last_plus_one);
  std::string first_changed = key;
  first_changed[0] = '\\';
  out.push_back(first_changed);
  out.push_back(key.substr(0, key.size() - 1));
  out.push_back(key + "/");
  out.push_back(key.substr(1));
  // std::string(1, '\0') appends a real NUL byte, whereas appending the literal "\0" on its own
  // would add nothing.
  out.push_back(key + std::string(1, '\0'));
  return out;
}

// Pairs a table set with a name. PrintTo makes gtest print the name when it shows a parameter.
struct NamedTable {
  const char* name;
  const app::AssetTables* tables;
  friend void PrintTo(const NamedTable& table, std::ostream* out) { *out << table.name; }
};

class GeneratedTable : public ::testing::TestWithParam<NamedTable> {};

TEST_P(GeneratedTable, EveryKeyResolvesToItsOwnEntryByTheWrittenOutAlgorithm) {
  const app::AssetTables& tables = *GetParam().tables;
  ASSERT_FALSE(tables.assets.entries.empty());
  for (std::size_t i = 0; i < tables.assets.entries.size(); ++i) {
    const auto& key = tables.assets.entries[i].key;
    EXPECT_EQ(written_out_lookup(tables.assets, key), i) << key;
    // find() must return the address of that very entry in the table, not merely an equal key.
    EXPECT_EQ(tables.assets.find(key), &tables.assets.entries[i]) << key;
  }
  for (std::size_t i = 0; i < tables.pages.entries.size(); ++i) {
    const auto& key = tables.pages.entries[i].key;
    EXPECT_EQ(written_out_lookup(tables.pages, key), i) << key;
    EXPECT_EQ(tables.pages.find(key), &tables.pages.entries[i]) << key;
  }
  // The pair counts the build step chose: one pair per five keys, rounded up.
  EXPECT_EQ(tables.assets.displacements.size(), (tables.assets.entries.size() + 4) / 5);
  EXPECT_EQ(tables.pages.displacements.size(), (tables.pages.entries.size() + 4) / 5);
}

TEST_P(GeneratedTable, NearMissesOfEveryKeyFindNothing) {
  const app::AssetTables& tables = *GetParam().tables;
  const app::EmbeddedAssets provider(tables);
  std::set<std::string, std::less<>> keys;
  for (const auto& entry : tables.assets.entries) keys.emplace(entry.key);
  int checked = 0;
  for (const auto& key : keys) {
    for (const auto& miss : near_misses(key)) {
      // A variant can equal a real key, or the key itself (upper-casing a key that has no
      // lower-case letter, say). Such a variant must be found, so it is not checked as a miss.
      if (keys.contains(miss)) continue;
      EXPECT_EQ(tables.assets.find(miss), nullptr) << miss;
      EXPECT_FALSE(written_out_lookup(tables.assets, miss).has_value()) << miss;
      ++checked;
    }
  }
  // Each key yields eight variants, so more than six checked per key shows that the skip above
  // discarded only a few of them.
  EXPECT_GT(checked, static_cast<int>(keys.size()) * 6);
  // get() goes through the same look-up: a miss decodes nothing.
  EXPECT_FALSE(provider.get("/INDEX.HTML").has_value());
  EXPECT_FALSE(provider.get("index.html").has_value());
  EXPECT_FALSE(provider.get("").has_value());
}

// Runs both parameterised tests over each of the three generated table sets, and the lambda names
// each instance after its table.
INSTANTIATE_TEST_SUITE_P(Tables, GeneratedTable,
                         ::testing::Values(NamedTable{"fixture", &generated::fixture_asset_tables},
                                           NamedTable{"dist", &generated::dist_asset_tables},
                                           NamedTable{"synthetic",
                                                      &generated::synthetic_asset_tables}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty map holds nothing, whatever the key.
TEST(PerfectHashMap, EmptyDisplacementListMeansAbsent) {
  // A value-initialised map has no displacements, so find() must answer nullptr for any key,
  // including the empty one.
  const hash::PerfectHashMap<int> empty{};
  EXPECT_EQ(empty.find("/index.html"), nullptr);
  EXPECT_EQ(empty.find(""), nullptr);
}

}  // namespace
}  // namespace kwenlo::testing
