/*
 * Base64 through GLib. Encoding hands the bytes straight to GLib, while decoding first checks
 * length, padding and alphabet itself and only then runs GLib's step decoder once over the whole
 * text.
 */
#include "platform/text/base64.hpp"

#include <glib.h>

#include <memory>

namespace kwenlo::text {
namespace {

bool alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  std::unique_ptr<gchar, decltype(&g_free)> encoded(g_base64_encode(bytes.data(), bytes.size()),
                                                     g_free);
  return encoded.get();
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return fail("invalid base64: its length is not a multiple of 4");
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    if (!alphabet(text[i])) return fail("invalid base64: unexpected character");
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  gint state = 0;
  guint save = 0;
  // The decoder's step needs at most 3 bytes per 4 characters.
  out.resize(text.size() / 4 * 3 + 3);
  const gsize n = g_base64_decode_step(text.data(), text.size(), out.data(), &state, &save);
  // The buffer shrinks to what GLib wrote, so a last group with two padding characters adds one
  // byte.
  out.resize(n);
  return out;
}

}  // namespace kwenlo::text
