/*
 * Turns the raw name bytes of ZIP entries into UTF-8, either as lossy UTF-8 or by converting code
 * page 437 through GLib, and judges names as paths. safe_relative_path only accepts or rejects a
 * name by walking its components and counting depth. local_relative_path expects a name that
 * safe_relative_path has already accepted, and rebuilds it for a Linux file system.
 */
#include "platform/zip/names.hpp"

#include "platform/text/utf8.hpp"

#include <glib.h>

#include <memory>
#include <vector>

namespace kwenlo::zip {
namespace {

// The mark appended for each byte above 0x7F when the code page 437 conversion is unavailable.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  return text::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string cp437_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  bool ascii = true;
  // A name that is all ASCII is returned as it is, so the conversion is only attempted when some
  // byte is 0x80 or above.
  for (std::uint8_t b : bytes) ascii = ascii && b < 0x80;
  if (ascii) return std::string(raw);
  gsize written = 0;
  std::unique_ptr<gchar, decltype(&g_free)> converted(
      g_convert(raw.data(), static_cast<gssize>(raw.size()), "UTF-8", "CP437", nullptr, &written,
                nullptr),
      &g_free);
  // Every byte has a character in code page 437, so the conversion fails only when the C
  // library lacks the table; the name then keeps its ASCII and marks the rest unreadable.
  if (!converted) {
    std::string text;
    for (std::uint8_t b : bytes) {
      if (b < 0x80) {
        text.push_back(static_cast<char>(b));
      } else {
        text.append(kReplacement);
      }
    }
    return text;
  }
  // The length comes from `written` rather than from searching for a terminator.
  return std::string(converted.get(), written);
}

bool is_folder_name(std::string_view name) {
  return !name.empty() && is_separator(name.back());
}

std::optional<std::string> safe_relative_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  // Rejects a drive designation such as "C:" at the start of the name.
  if (name.size() >= 2 && name[1] == ':' && g_ascii_isalpha(name[0])) return std::nullopt;
  if (!name.empty() && is_separator(name.front())) return std::nullopt;
  // Counts the components that stand below the start. For "a/../../b", "a" raises the depth to 1,
  // the first ".." lowers it to 0, and the second ".." is rejected because it would climb above
  // the start.
  long depth = 0;
  std::size_t i = 0;
  while (i < name.size()) {
    std::size_t end = i;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view part = name.substr(i, end - i);
    if (part == "..") {
      if (depth == 0) return std::nullopt;
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    // Steps past the separator. Empty parts from "//" and "." parts leave the depth unchanged.
    i = end + 1;
  }
  return std::string(name);
}

std::string local_relative_path(std::string_view safe_path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  // The "<=" also visits the empty part after a trailing separator, and that part is skipped.
  while (i <= safe_path.size()) {
    std::size_t end = i;
    while (end < safe_path.size() && !is_separator(safe_path[end])) ++end;
    std::string_view part = safe_path.substr(i, end - i);
    if (part == "..") {
      // Resolves ".." textually: "a\.\b\..\c" becomes "a/c". An empty stack is not popped.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::string joined;
  for (std::string_view part : parts) {
    if (!joined.empty()) joined.push_back('/');
    joined.append(part);
  }
  return joined;
}

}  // namespace kwenlo::zip
