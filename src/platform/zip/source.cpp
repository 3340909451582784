/*
 * Gives the ZIP reader access to the archive's bytes, either held whole in memory or read from a
 * file. For a file, a window of the file's tail is held in memory and grows backward on demand,
 * small views outside it come from a one-page block, and pieces go into a caller's buffer. Spans
 * returned by suffix and view point into window_ or block_. A later call that grows the window or
 * loads another page replaces those buffers, which leaves the older spans dangling.
 */
#include "platform/zip/source.hpp"

#include <algorithm>
#include <string>

namespace kwenlo::zip {
namespace {

// Small views outside the window (local header signatures, a ZIP64 record far from the end)
// are read a page at a time, so that a backward search reads each page once.
constexpr std::uint64_t kBlock = 4096;

}  // namespace

Source::Source(std::vector<std::uint8_t> bytes) : size_(bytes.size()), window_(std::move(bytes)) {}

Result<Source> Source::from_file(fs::ReadFile file, std::uint64_t size, std::uint64_t kept_tail) {
  Source source;
  source.file_ = std::make_shared<const fs::ReadFile>(std::move(file));
  source.size_ = size;
  source.window_start_ = size;
  // With a file of 1000 bytes and kept_tail 4096, start is 0 and the whole file is held.
  std::uint64_t start = size > kept_tail ? size - kept_tail : 0;
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(size - start));
  auto got = source.file_->read_at(start, tail);
  if (!got) return fail(got.error());
  // A short read fails rather than leaving a partly filled tail.
  if (*got != tail.size()) return fail("failed to fill whole buffer");
  source.window_ = std::move(tail);
  source.window_start_ = start;
  return source;
}

bool Source::load_window(std::uint64_t offset) const {
  // Doubling the window each time keeps the bytes read within twice the archive, however many
  // candidate directories an archive's end records point at.
  std::uint64_t held = size_ - window_start_;
  // The new start is the requested offset or far enough back to double the held bytes, whichever
  // is lower. Example: size 1000, window from 900 (100 held), offset 850 gives start min(850, 800)
  // = 800.
  std::uint64_t start = std::min(offset, window_start_ > held ? window_start_ - held : 0);
  std::vector<std::uint8_t> grown(static_cast<std::size_t>(size_ - start));
  std::span<std::uint8_t> front(grown.data(), static_cast<std::size_t>(window_start_ - start));
  auto got = file_->read_at(start, front);
  // On a failed or short read the old window is kept as it was.
  if (!got || *got != front.size()) return false;
  std::copy(window_.begin(), window_.end(),
            grown.begin() + static_cast<std::ptrdiff_t>(front.size()));
  window_ = std::move(grown);
  window_start_ = start;
  return true;
}

std::span<const std::uint8_t> Source::suffix(std::uint64_t offset) const {
  if (offset >= size_) return {};
  // An empty result means the offset lies past the end or the window could not be grown.
  if (offset < window_start_ && !load_window(offset)) return {};
  return std::span(window_).subspan(static_cast<std::size_t>(offset - window_start_));
}

std::span<const std::uint8_t> Source::view(std::uint64_t offset, std::size_t length) const {
  if (offset >= size_) return {};
  // The length is clamped to one page and to the file's end, so callers may get fewer bytes than
  // they asked for.
  length = static_cast<std::size_t>(std::min<std::uint64_t>({length, kBlock, size_ - offset}));
  if (offset >= window_start_) {
    return std::span(window_).subspan(static_cast<std::size_t>(offset - window_start_), length);
  }
  if (offset < block_start_ || offset + length > block_start_ + block_.size()) {
    std::uint64_t start = offset & ~(kBlock - 1);
    // A view that would cross a page boundary gets a block starting at its own offset. Example:
    // offset 4094 with length 4 would run past 4096, so the block starts at 4094.
    if (offset + length > start + kBlock) start = offset;
    block_.resize(static_cast<std::size_t>(std::min(kBlock, size_ - start)));
    auto got = file_->read_at(start, block_);
    // A failed read leaves an empty block, and the check below then returns an empty view.
    block_.resize(got ? *got : 0);
    block_start_ = start;
    if (offset + length > block_start_ + block_.size()) return {};
  }
  return std::span(block_).subspan(static_cast<std::size_t>(offset - block_start_), length);
}

std::uint32_t Source::u32_at(std::uint64_t offset) const {
  auto bytes = view(offset, 4);
  // Fewer than four bytes read as 0.
  if (bytes.size() < 4) return 0;
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

Result<std::span<const std::uint8_t>> Source::read(std::uint64_t offset, std::size_t length,
                                                   std::vector<std::uint8_t>& buffer) const {
  // Written as a subtraction so that offset plus length cannot overflow.
  if (offset > size_ || length > size_ - offset) return fail(std::string(kFillError));
  // Bytes inside the window are returned as a view of it, and `buffer` is left untouched.
  if (offset >= window_start_) {
    return std::span<const std::uint8_t>(window_).subspan(
        static_cast<std::size_t>(offset - window_start_), length);
  }
  // Grown only: shrinking and growing again would clear the bytes at every piece.
  if (buffer.size() < length) buffer.resize(length);
  auto got = file_->read_at(offset, std::span(buffer.data(), length));
  if (!got) return fail("i/o error: " + got.error());
  if (*got != length) return fail(std::string(kFillError));
  return std::span<const std::uint8_t>(buffer.data(), length);
}

bool Source::unchanged() const {
  // A source held in memory has no file and always counts as unchanged.
  return !file_ || file_->unchanged();
}

}  // namespace kwenlo::zip
