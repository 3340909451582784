/*
 * Answers the os questions for Linux. The architecture comes from compile-time macros, with uname
 * as the last resort. Family, type, platform and extension are fixed values. The version comes
 * from os-release through GLib, or else from the kernel release. The locale comes from turning the
 * first set locale variable into a BCP 47 tag.
 */
#include <sys/utsname.h>

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "platform/os/os_info.hpp"

namespace kwenlo::os {
namespace {

bool all_alpha(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isalpha(c) != 0; });
}

bool all_alnum(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isalnum(c) != 0; });
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__)
  return "powerpc64";
#elif defined(__s390x__)
  return "s390x";
#elif defined(__mips__)
  return "mips";
#else
  utsname name{};
  return ::uname(&name) == 0 ? name.machine : "unknown";
#endif
}

std::string exe_extension() { return ""; }
std::string family() { return "unix"; }
std::string os_type() { return "linux"; }
std::string platform() { return "linux"; }

std::string version() {
  std::unique_ptr<gchar, decltype(&g_free)> id(g_get_os_info(G_OS_INFO_KEY_VERSION_ID), g_free);
  // An absent or empty VERSION_ID falls back to the kernel release.
  if (id && *id.get() != '\0') return id.get();
  utsname name{};
  return ::uname(&name) == 0 ? name.release : "unknown";
}

std::optional<std::string> bcp47_from_posix(std::string_view name) {
  // language[_territory][.codeset][@modifier]
  std::string_view modifier;
  // Example: "sr_RS.UTF-8@latin" splits off the modifier "latin", drops ".UTF-8" and splits into
  // "sr" and "RS", which builds "sr" + "-Latn" + "-RS". "de_DE@euro" gives "de-DE", as "euro" adds
  // no script.
  if (auto at = name.find('@'); at != std::string_view::npos) {
    modifier = name.substr(at + 1);
    name = name.substr(0, at);
  }
  if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  std::string_view language = name;
  std::string_view territory;
  if (auto bar = name.find('_'); bar != std::string_view::npos) {
    language = name.substr(0, bar);
    territory = name.substr(bar + 1);
  }
  if (language == "C" || language == "POSIX") return std::nullopt;
  // The language must be 2 to 8 letters, so "en1" or "x" yield none. A territory that is not 2 or
  // 3 letters or digits is only left out of the tag.
  if (!all_alpha(language) || language.size() < 2 || language.size() > 8) return std::nullopt;
  std::string tag = lower(language);
  // The script modifiers that name a script; other modifiers (such as "euro") carry none.
  if (modifier == "latin") tag += "-Latn";
  if (modifier == "cyrillic") tag += "-Cyrl";
  if (modifier == "devanagari") tag += "-Deva";
  if (all_alnum(territory) && (territory.size() == 2 || territory.size() == 3)) {
    tag += "-" + upper(territory);
  }
  return tag;
}

std::optional<std::string> locale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first variable that is set decides, even when it converts to none: LC_ALL="C" with
    // LANG="de_DE.UTF-8" gives no locale.
    if (value != nullptr && *value != '\0') return bcp47_from_posix(value);
  }
  return std::nullopt;
}

}  // namespace kwenlo::os
