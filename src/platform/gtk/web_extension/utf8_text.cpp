#include "platform/gtk/web_extension/utf8_text.hpp"

#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace kwenlo::gtk {
namespace {

// ICU converts one unit at a time (about 1 ms for 1 MB of ASCII here), which was most of what a
// long call cost in the page's process. Runs of ASCII, most of a call's JSON, are narrowed here
// 16 units at a time instead (the compiler's vector types, lowered to what the machine has);
// every other character goes to ICU.
std::size_t narrow_ascii(const char16_t* in, std::size_t count, char* out) {
  using Units = std::uint16_t __attribute__((vector_size(32)));
  using Bytes = std::uint8_t __attribute__((vector_size(16)));
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    Units units;
    std::memcpy(&units, in + i, sizeof(units));
    const Units high = units & 0xff80;
    std::uint64_t quarters[4];
    std::memcpy(quarters, &high, sizeof(quarters));
    if ((quarters[0] | quarters[1] | quarters[2] | quarters[3]) != 0) break;
    const Bytes bytes = __builtin_convertvector(units, Bytes);
    std::memcpy(out + i, &bytes, sizeof(bytes));
  }
  for (; i < count && in[i] < 0x80; ++i) out[i] = static_cast<char>(in[i]);
  return i;
}

bool high_surrogate(char16_t unit) {
  return unit >= 0xd800 && unit <= 0xdbff;
}

}  // namespace

std::optional<std::size_t> write_utf8(std::span<const char16_t> units, std::span<char> out) {
  // Stretches of other characters go to ICU this long at least, so that ASCII between them
  // does not cost a call each.
  constexpr std::size_t kStretch = 64;
  const std::size_t count = units.size();
  std::size_t read = 0;
  std::size_t written = 0;
  while (read < count) {
    const std::size_t ascii = narrow_ascii(units.data() + read, count - read, out.data() + written);
    read += ascii;
    written += ascii;
    if (read == count) break;
    std::size_t end = read + 1;
    while (end < count && units[end] >= 0x80) ++end;
    end = std::max(end, std::min(count, read + kStretch));
    // A surrogate pair stays whole.
    if (end < count && high_surrogate(units[end - 1])) ++end;
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t put = 0;
    const std::size_t room = std::min<std::size_t>(out.size() - written, INT32_MAX);
    u_strToUTF8WithSub(out.data() + written, static_cast<std::int32_t>(room), &put,
                       reinterpret_cast<const UChar*>(units.data() + read),
                       static_cast<std::int32_t>(end - read), 0xfffd, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    read = end;
    written += static_cast<std::size_t>(put);
  }
  return written;
}

}  // namespace kwenlo::gtk
