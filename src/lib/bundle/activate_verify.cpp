#include "lib/bundle/activate_verify.hpp"

#include <fmt/format.h>

#include "platform/fs/fs.hpp"
#include "platform/hash/sha256.hpp"
#include "platform/text/utf8.hpp"

namespace kwenlo::bundle {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
  while (!text.empty()) {
    auto first = text::utf8_char_at(text, 0);
    if (!first || !is_white_space(first->value)) break;
    text.remove_prefix(first->length);
  }
  while (!text.empty()) {
    auto last = text::utf8_last_char(text);
    if (!last || !is_white_space(last->value)) break;
    text.remove_suffix(last->length);
  }
  return text;
}

bool checksum_matches(std::string_view expected, std::string_view actual) {
  if (expected.size() != actual.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (fold(expected[i]) != fold(actual[i])) return false;
  }
  return true;
}

Result<std::vector<std::uint8_t>> verify_archive(std::string_view zip_path,
                                                 std::optional<std::string_view> checksum) {
  // A NUL cannot be part of a Linux path; the system call would silently cut the name there.
  std::filesystem::path archive{std::string(zip_path)};
  if (zip_path.find('\0') != std::string_view::npos || !fs::fs_metadata(archive)) {
    return fail(fmt::format("ZIP 文件不存在: {}", zip_path));
  }
  auto bytes = fs::fs_read_file(archive);
  if (!bytes) return fail(fmt::format("读取 ZIP 失败: {}", bytes.error()));
  std::string_view expected = trim_unicode_white_space(checksum.value_or(""));
  std::string actual = hash::sha256_hex(*bytes);
  if (!checksum_matches(expected, actual)) {
    return fail(fmt::format("Bundle 校验失败: expected {}, actual {}", expected, actual));
  }
  return bytes;
}

}  // namespace kwenlo::bundle
