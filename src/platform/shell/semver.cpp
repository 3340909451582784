// Semantic versions (semver.org 2.0.0): parse and precedence.
#include <charconv>
#include <fmt/format.h>

#include "platform/shell/config.hpp"

namespace kwenlo::shell {
namespace {

// Parses one dotted field: empty text and a leading zero ("01", though "0" passes) fail, as do
// trailing non-digits ("1a") and values beyond 64 bits, which from_chars reports as out of range.
Result<std::uint64_t> parse_number(std::string_view part, std::string_view text) {
  std::uint64_t value = 0;
  if (part.empty() || (part.size() > 1 && part[0] == '0')) {
    return fail(fmt::format("invalid version number in \"{}\"", text));
  }
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) {
    return fail(fmt::format("invalid version number in \"{}\"", text));
  }
  return value;
}

bool is_numeric(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Pre-release precedence: dot-separated identifiers, numbers below words.
std::strong_ordering compare_pre(std::string_view a, std::string_view b) {
  // A release ranks above any of its pre-releases.
  if (a.empty() || b.empty()) {
    if (a.empty() && b.empty()) return std::strong_ordering::equal;
    return a.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // Walks both lists one identifier at a time, and the first difference decides.
  while (true) {
    auto da = a.find('.'), db = b.find('.');
    std::string_view ia = a.substr(0, da), ib = b.substr(0, db);
    std::strong_ordering order = std::strong_ordering::equal;
    if (is_numeric(ia) && is_numeric(ib)) {
      // Digit strings are compared by length and then as text, with no conversion: "9" < "10"
      // because it has fewer digits.
      order = ia.size() != ib.size() ? ia.size() <=> ib.size() : ia.compare(ib) <=> 0;
    } else if (is_numeric(ia) != is_numeric(ib)) {
      // A numeric identifier ranks below a word: "rc.1" < "rc.beta".
      order = is_numeric(ia) ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      // Words compare bytewise in ASCII order, so "Beta" < "alpha".
      order = ia.compare(ib) <=> 0;
    }
    if (order != 0) return order;
    // When one list runs out with all identifiers equal so far, the shorter ranks lower: "alpha" <
    // "alpha.1".
    if (da == std::string_view::npos || db == std::string_view::npos) {
      return (da == std::string_view::npos) == (db == std::string_view::npos)
                 ? std::strong_ordering::equal
             : da == std::string_view::npos ? std::strong_ordering::less
                                            : std::strong_ordering::greater;
    }
    a.remove_prefix(da + 1);
    b.remove_prefix(db + 1);
  }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer version;
  std::string_view rest = text;
  // Build metadata is split off first, at the first '+', so a '-' inside it never starts a
  // pre-release: "1.2.3-rc.1+b-7" gives build "b-7" and pre "rc.1".
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(rest.substr(dash + 1));
    if (version.pre.empty()) return fail(fmt::format("empty pre-release in \"{}\"", text));
    rest = rest.substr(0, dash);
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) {
      return fail(fmt::format("expected major.minor.patch in \"{}\"", text));
    }
    auto number = parse_number(rest.substr(0, dot), text);
    if (!number) return fail(number.error());
    *fields[i] = *number;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return version;
}

// Build metadata takes no part, so "1.0.0+a" and "1.0.0+b" compare equal.
std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  return compare_pre(pre, other.pre);
}

}  // namespace kwenlo::shell
