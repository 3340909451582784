#include "lib/bundle/activate_verify.hpp"

#include <fmt/format.h>

#include "platform/fs/fs.hpp"
#include "platform/hash/sha256.hpp"
#include "platform/text/utf8.hpp"

namespace kwenlo::bundle {
namespace {

constexpr std::size_t kHashPiece = 128 * 1024;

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

Result<zip::Source> verify_archive(std::string_view zip_path,
                                   std::optional<std::string_view> checksum) {
  // A NUL cannot be part of a Linux path; the system call would silently cut the name there.
  std::filesystem::path archive{std::string(zip_path)};
  if (zip_path.find('\0') != std::string_view::npos || !fs::fs_metadata(archive)) {
    return fail(fmt::format("ZIP 文件不存在: {}", zip_path));
  }
  auto read_failed = [](const std::string& text) {
    return fail(fmt::format("读取 ZIP 失败: {}", text));
  };
  auto file = fs::ReadFile::open(archive);
  if (!file) return read_failed(file.error());
  // Small pieces through one buffer: a fresh buffer for the whole archive cost more page faults
  // here than the rest of the activation's reading.
  hash::Sha256 sha;
  std::vector<std::uint8_t> piece(kHashPiece);
  std::uint64_t size = 0;
  for (;;) {
    auto got = file->read_at(size, piece);
    if (!got) return read_failed(got.error());
    if (*got == 0) break;
    sha.update(std::span(piece.data(), *got));
    size += *got;
  }
  std::string_view expected = trim_unicode_white_space(checksum.value_or(""));
  std::string actual = sha.finish_hex();
  if (!checksum_matches(expected, actual)) {
    return fail(fmt::format("Bundle 校验失败: expected {}, actual {}", expected, actual));
  }
  auto source = zip::Source::from_file(std::move(*file), size);
  if (!source) return read_failed(source.error());
  return source;
}

}  // namespace kwenlo::bundle
