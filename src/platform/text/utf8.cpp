#include "platform/text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace kwenlo::text {

// Written by hand: GLib's repair replaces every bad byte separately and refuses NUL bytes,
// while the program wants one replacement per maximal subpart and NUL kept.
std::optional<Utf8Char> utf8_char_at(std::string_view bytes, std::size_t pos,
                                     std::size_t* bad_length) {
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char c = at(pos);
  if (c < 0x80) return Utf8Char{c, 1};
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t value = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    value = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    value = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    if (bad_length) *bad_length = 1;
    return std::nullopt;
  }
  std::size_t k = 1;
  for (; k <= need && pos + k < bytes.size(); ++k) {
    const unsigned char next = at(pos + k);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (next < min || next > max) break;
    value = (value << 6) | (next & 0x3F);
  }
  if (k == need + 1) return Utf8Char{value, k};
  if (bad_length) *bad_length = k;  // the valid prefix of a sequence counts as one
  return std::nullopt;
}

std::optional<Utf8Char> utf8_last_char(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  std::size_t start = bytes.size() - 1;
  while (start > 0 && bytes.size() - start < 4 &&
         (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80) {
    --start;
  }
  auto last = utf8_char_at(bytes, start);
  if (!last || start + last->length != bytes.size()) return std::nullopt;
  return last;
}

bool utf8_valid(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Pages are checked on every answer and are mostly ASCII: skip it eight bytes at a time
    // without decoding.
    std::uint64_t word = 0;
    if (bytes.size() - i >= sizeof word) {
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    auto c = utf8_char_at(bytes, i);
    if (!c) return false;
    i += c->length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad = 0;
    if (auto c = utf8_char_at(bytes, i, &bad)) {
      out.append(bytes.substr(i, c->length));
      i += c->length;
    } else {
      out += kReplacement;
      i += bad;
    }
  }
  return out;
}

}  // namespace kwenlo::text
