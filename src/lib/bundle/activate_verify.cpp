#include "lib/bundle/activate_verify.hpp"

#include <fmt/format.h>

#include "platform/fs/fs.hpp"
#include "platform/hash/sha256.hpp"

namespace kwenlo::bundle {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point encoded by `bytes` (one whole UTF-8 sequence), or U+FFFF when malformed; the
// caller only needs to know whether it is white space.
char32_t decode(std::string_view bytes) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t n = bytes.size();
  if (n == 1 && b(0) < 0x80) return b(0);
  if (n == 2 && (b(0) & 0xE0) == 0xC0) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (n == 3 && (b(0) & 0xF0) == 0xE0) {
    return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  }
  return 0xFFFF;
}

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

ActivationFolders activation_folders(const std::filesystem::path& local_data_dir) {
  ActivationFolders folders;
  folders.root = local_data_dir / "hot-bundle";
  folders.staging = folders.root / "staging";
  folders.active = folders.root / "active";
  folders.previous = folders.root / "previous";
  return folders;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t len = std::min(sequence_length(static_cast<unsigned char>(text[0])), text.size());
    if (!is_white_space(decode(text.substr(0, len)))) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && is_continuation(text[start]) && text.size() - start < 4) --start;
    if (!is_white_space(decode(text.substr(start)))) break;
    text.remove_suffix(text.size() - start);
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
  auto bytes = fs::fs_read(archive);
  if (!bytes) return fail(fmt::format("读取 ZIP 失败: {}", bytes.error()));
  std::string_view expected = trim_unicode_white_space(checksum.value_or(""));
  std::string actual = hash::sha256_hex(*bytes);
  if (!checksum_matches(expected, actual)) {
    return fail(fmt::format("Bundle 校验失败: expected {}, actual {}", expected, actual));
  }
  return bytes;
}

}  // namespace kwenlo::bundle
