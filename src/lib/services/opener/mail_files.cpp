#include "lib/services/opener/mail_files.hpp"

#include <glib.h>

#include <string>

namespace kwenlo::services::opener {
namespace {

// "%XX" escapes decoded, anything else kept; one pass. Written by hand: GLib's unescaping
// gives up on the whole text at the first malformed escape.
std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) &&
        g_ascii_isxdigit(text[i + 2])) {
      out += static_cast<char>(g_ascii_xdigit_value(text[i + 1]) * 16 +
                               g_ascii_xdigit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool names_files(std::string_view field) {
  std::string_view name = field.substr(0, field.find('='));
  while (!name.empty() && g_ascii_isspace(name.front())) name.remove_prefix(1);
  while (!name.empty() && g_ascii_isspace(name.back())) name.remove_suffix(1);
  std::string lower(name);
  for (char& c : lower) c = g_ascii_tolower(c);
  return lower.starts_with("attach") || lower == "insert";
}

}  // namespace

bool mail_address_asks_for_files(std::string_view url) {
  constexpr std::string_view kScheme = "mailto:";
  if (url.size() < kScheme.size() ||
      g_ascii_strncasecmp(url.data(), kScheme.data(), kScheme.size()) != 0) {
    return false;
  }
  // Decoded until nothing changes, so that an escape of an escape hides nothing.
  std::string text(url.substr(kScheme.size()));
  for (std::string next = percent_decoded(text); next != text; next = percent_decoded(text)) {
    text = std::move(next);
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("?&", start), text.size());
    // The first part is the recipients; every later one is a field.
    if (start > 0 && names_files(std::string_view(text).substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace kwenlo::services::opener
