// The scope matchers, from arbitrary bytes: glob patterns (the path form, with and without a
// literal folder in front, and the flat form of labels), URL patterns against addresses, path
// patterns against paths, and the safe form of a path. None may crash or take more than linear
// time. On short ASCII inputs with few stars every glob must agree with a regular expression
// built from its documented rules, the safe form of a path is absolute, holds no "." or ".."
// and stays the same when taken again, and the lexical form holds no empty, "." or ".." name.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>

#include "platform/scope/glob.hpp"
#include "platform/scope/path_pattern.hpp"
#include "platform/scope/url_pattern.hpp"

namespace {

using namespace kwenlo;

std::string escaped(char c) {
  static const std::string_view hex = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  return std::string("\\x") + hex[byte >> 4] + hex[byte & 15];
}

// The rules of glob.hpp as a regular expression. Path form: "/**/" is "/" or "/…/", "/**" at
// the end is nothing or "/…", "**/" at the start is nothing or "…/", "**" (and "***", …) is
// any run, "*" a run without "/", "?" one character but "/". Flat form: "*" any run, "?" any
// one character.
std::string to_regex(std::string_view literal, std::string_view pattern, bool components) {
  std::string out;
  for (char c : literal) out += escaped(c);
  constexpr std::string_view kAny = "[\\s\\S]";
  for (std::size_t i = 0; i < pattern.size();) {
    const std::string_view rest = pattern.substr(i);
    if (!components) {
      if (rest[0] == '*') {
        out += std::string(kAny) + "*";
        while (i < pattern.size() && pattern[i] == '*') ++i;  // one run, one loop
        continue;
      }
      out += rest[0] == '?' ? std::string(kAny) : escaped(rest[0]);
      ++i;
    } else if (rest.starts_with("/**/")) {
      out += "/(?:" + std::string(kAny) + "*/)?";
      i += 4;
    } else if (rest == "/**") {
      out += "(?:/" + std::string(kAny) + "*)?";
      i += 3;
    } else if (i == 0 && literal.empty() && rest.starts_with("**/")) {
      out += "(?:" + std::string(kAny) + "*/)?";
      i += 3;
    } else if (rest.starts_with("**")) {
      out += std::string(kAny) + "*";
      while (i < pattern.size() && pattern[i] == '*') ++i;
    } else if (rest[0] == '*') {
      out += "[^/]*";
      ++i;
    } else if (rest[0] == '?') {
      out += "[^/]";
      ++i;
    } else {
      out += escaped(rest[0]);
      ++i;
    }
  }
  return out;
}

bool short_ascii(std::string_view text) {
  if (text.size() > 24) return false;
  for (char c : text) {
    if (c <= 0 || c > 0x7E) return false;
  }
  return true;
}

// The regular expression library backtracks: with more than a few runs of stars it would take
// exponential time, which the glob itself does not.
bool few_stars(std::string_view pattern) {
  int runs = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*' && (i == 0 || pattern[i - 1] != '*')) ++runs;
  }
  return runs <= 3;
}

void check_glob(std::string_view literal, std::string_view pattern, std::string_view text,
                bool components) {
  const scope::Glob glob = components ? scope::Glob(literal, pattern) : scope::Glob::flat(pattern);
  const bool matched = glob.matches(text);
  if (!short_ascii(literal) || !short_ascii(pattern) || !short_ascii(text)) return;
  if (!few_stars(pattern)) return;
  const std::regex expected(to_regex(literal, pattern, components));
  if (std::regex_match(text.begin(), text.end(), expected) != matched) std::abort();
}

void check_safe_path(std::string_view text) {
  for (const auto& name : scope::lexical_path(text).names) {
    if (name.empty() || name == "." || name == "..") std::abort();
  }
  if (text.size() > 256) return;
  auto safe = scope::safe_path(std::filesystem::path(std::string(text)));
  if (!safe) return;
  if (!safe->is_absolute()) std::abort();
  for (const auto& part : *safe) {
    if (part == "." || part == "..") std::abort();
  }
  auto again = scope::safe_path(*safe);
  if (!again || *again != *safe) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  // Pattern, then the text it is tested against; a third part is a literal folder in front.
  const auto cut = input.find('\n');
  const std::string_view pattern = input.substr(0, cut);
  const std::string_view text = cut == std::string_view::npos ? "" : input.substr(cut + 1);
  const auto cut2 = text.find('\n');
  const std::string_view subject = text.substr(0, cut2);
  const std::string_view literal = cut2 == std::string_view::npos ? "" : text.substr(cut2 + 1);
  switch (data[0] % 4) {
    case 0:
      check_glob("", pattern, subject, true);
      check_glob(literal, pattern, subject, true);
      break;
    case 1:
      check_glob("", pattern, subject, false);
      break;
    case 2:
      (void)scope::UrlPattern(pattern).matches(subject);
      break;
    case 3:
      (void)scope::PathPattern(pattern, "io.kwenlo.client").matches(std::string(subject));
      check_safe_path(subject);
      break;
  }
  return 0;
}
