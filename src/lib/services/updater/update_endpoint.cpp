/*
 * Fills an update endpoint template with this build's target, architecture, current version and
 * bundle type. this_platform picks the architecture name at compile time and always reports
 * "linux" and "deb". fill_endpoint scans the template once, left to right, replacing each
 * "{{name}}" placeholder, whether plain or percent-encoded.
 */
#include "lib/services/updater/update_endpoint.hpp"

#include <glib.h>

#include <array>
#include <utility>

namespace kwenlo::services {
namespace {

// "{{name}}" percent-encoded, in either case of hex digits.
bool encoded_at(std::string_view text, std::size_t at, std::string_view name, std::size_t* length) {
  auto brace = [&](std::size_t i, char which) {  // which: '{' → 7B, '}' → 7D
    return i + 3 <= text.size() && text[i] == '%' && text[i + 1] == '7' &&
           g_ascii_toupper(text[i + 2]) == (which == '{' ? 'B' : 'D');
  };
  std::size_t i = at;
  // Example: "%7b%7Barch%7D%7d" matches the name "arch" and sets length to 6 + 4 + 6 = 16.
  if (!brace(i, '{') || !brace(i + 3, '{')) return false;
  i += 6;
  if (text.substr(i, name.size()) != name) return false;
  i += name.size();
  if (!brace(i, '}') || !brace(i + 3, '}')) return false;
  *length = i + 6 - at;
  return true;
}

}  // namespace

UpdateTarget this_platform(std::string current_version) {
#if defined(__x86_64__)
  constexpr const char* arch = "x86_64";
#elif defined(__aarch64__)
  constexpr const char* arch = "aarch64";
#elif defined(__i386__)
  constexpr const char* arch = "i686";
#elif defined(__arm__)
  constexpr const char* arch = "armv7";
#elif defined(__riscv)
  constexpr const char* arch = "riscv64";
#else
  constexpr const char* arch = "unknown";
#endif
  return {"linux", arch, std::move(current_version), "deb"};
}

std::string fill_endpoint(std::string_view endpoint, const UpdateTarget& values) {
  const std::array<std::pair<std::string_view, const std::string*>, 4> names{{
      {"target", &values.target},
      {"arch", &values.arch},
      {"current_version", &values.current_version},
      {"bundle_type", &values.bundle_type},
  }};
  std::string out;
  for (std::size_t i = 0; i < endpoint.size();) {
    bool replaced = false;
    for (const auto& [name, value] : names) {
      const std::string plain = "{{" + std::string(name) + "}}";
      std::size_t length = 0;
      if (endpoint.substr(i, plain.size()) == plain) {
        length = plain.size();
      } else if (!encoded_at(endpoint, i, name, &length)) {
        continue;
      }
      // The value goes to out and the scan resumes after the placeholder in endpoint, so a value
      // that itself contains "{{arch}}" is never expanded again.
      out += *value;
      i += length;
      replaced = true;
      break;
    }
    // An unknown name such as "{{os}}" is copied through one character at a time.
    if (!replaced) out.push_back(endpoint[i++]);
  }
  return out;
}

}  // namespace kwenlo::services
