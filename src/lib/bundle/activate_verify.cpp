/*
 * Finds and opens a bundle archive named by the page, and checks its SHA-256 digest against an
 * expected checksum. ArchiveCheck streams a shared ReadFile through the hash on its own thread and
 * compares the hex digest with the trimmed checksum. Other work can watch failed() to stop early,
 * and wait() joins the thread before the outcome is handed back.
 */
#include "lib/bundle/activate_verify.hpp"

#include <fmt/format.h>

#include <new>
#include <system_error>
#include <vector>

#include "platform/hash/sha256.hpp"
#include "platform/text/utf8.hpp"

namespace kwenlo::bundle {
namespace {

// Bytes read per step, 131072; one buffer of this size is reused across the whole file.
constexpr std::size_t kHashPiece = 128 * 1024;

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string read_failure(const std::string& text) {
  return fmt::format("读取 ZIP 失败: {}", text);
}

}  // namespace

// Trimming stops at the first character that is not white space or that the UTF-8 decoding
// rejects, so invalid bytes at either end stay. Example: "\xC2\xA0ab \n" loses the two-byte
// U+00A0, the space and the newline, leaving "ab".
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

// An absent checksum arrives here as "", which matches only an empty digest.
bool checksum_matches(std::string_view expected, std::string_view actual) {
  if (expected.size() != actual.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (fold(expected[i]) != fold(actual[i])) return false;
  }
  return true;
}

Result<zip::Source> open_archive(std::string_view zip_path) {
  // A NUL cannot be part of a Linux path; the system call would silently cut the name there.
  std::filesystem::path archive{std::string(zip_path)};
  if (zip_path.find('\0') != std::string_view::npos || !fs::fs_metadata(archive)) {
    return fail(fmt::format("ZIP 文件不存在: {}", zip_path));
  }
  auto file = fs::ReadFile::open(archive);
  if (!file) return fail(read_failure(file.error()));
  const std::uint64_t size = file->size();
  auto source = zip::Source::from_file(std::move(*file), size);
  if (!source) return fail(read_failure(source.error()));
  return source;
}

ArchiveCheck::ArchiveCheck(std::shared_ptr<const fs::ReadFile> file,
                           std::optional<std::string_view> checksum)
    : file_(std::move(file)), expected_(trim_unicode_white_space(checksum.value_or(""))) {
  try {
    // The thread runs while the caller unpacks; run writes outcome_ and failed_, and wait reads
    // outcome_ only after the join.
    worker_ = std::jthread([this] { run(); });
  } catch (const std::system_error&) {
    run();  // no thread to be had: the check runs first, as a plain step
  }
}

void ArchiveCheck::run() {
  try {
    // Small pieces through one buffer: a fresh buffer for the whole archive costs a page fault
    // per page here, more than the hashing itself.
    hash::Sha256 sha;
    std::vector<std::uint8_t> piece(kHashPiece);
    // Reads at rising offsets until a read gives zero bytes, which is taken as the end of the file
    // and leads to the comparison.
    for (std::uint64_t at = 0;;) {
      auto got = file_->read_at(at, piece);
      if (!got) {
        outcome_ = fail(read_failure(got.error()));
        break;
      }
      if (*got == 0) {
        const std::string actual = sha.finish_hex();
        if (!checksum_matches(expected_, actual)) {
          outcome_ =
              fail(fmt::format("Bundle 校验失败: expected {}, actual {}", expected_, actual));
        }
        break;
      }
      sha.update(std::span(piece.data(), *got));
      at += *got;
    }
  } catch (const std::bad_alloc&) {
    outcome_ = fail(read_failure("out of memory"));
  }
  // outcome_ is assigned only on failure, so a match leaves it as constructed; every failure also
  // fires the failed() token.
  if (!outcome_) failed_.request_stop();
}

Result<void> ArchiveCheck::wait() {
  if (worker_.joinable()) worker_.join();
  return outcome_;
}

}  // namespace kwenlo::bundle
