#include "platform/zip/archive.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "platform/zip/crc32.hpp"
#include "platform/zip/decode.hpp"
#include "platform/zip/names.hpp"

namespace kwenlo::zip {
namespace {

constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEnd64LocatorSize = 20;
constexpr std::size_t kEnd64MinSize = 56;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kUnicodePathExtraId = 0x7075;
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagUtf8 = 0x0800;

// Little-endian reads at a position; a read past the end clears `ok` and yields zero.
class Cursor {
 public:
  Cursor(std::span<const std::uint8_t> data, std::size_t pos) : data_(data), pos_(pos) {}

  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }

  std::uint64_t read(int width) {
    if (!ok_ || pos_ > data_.size() || data_.size() - pos_ < static_cast<std::size_t>(width)) {
      ok_ = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | data_[pos_ + i];
    pos_ += static_cast<std::size_t>(width);
    return value;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(read(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(read(4)); }
  std::uint64_t u64() { return read(8); }

  std::span<const std::uint8_t> bytes(std::size_t n) {
    if (!ok_ || pos_ > data_.size() || data_.size() - pos_ < n) {
      ok_ = false;
      return {};
    }
    auto part = data_.subspan(pos_, n);
    pos_ += n;
    return part;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_;
  bool ok_ = true;
};

// Why one end-record candidate failed. A `Detail` or `Io` problem is reported when no candidate
// succeeds; a central directory that fails its tests only moves the search on.
struct CandidateError {
  enum Kind { Detail, Io, Unreadable } kind;
  std::string text;
};

std::unexpected<CandidateError> detail(std::string_view text) {
  return std::unexpected(CandidateError{CandidateError::Detail, std::string(text)});
}
std::unexpected<CandidateError> io_error() {
  return std::unexpected(CandidateError{CandidateError::Io, std::string(kFillError)});
}
std::unexpected<CandidateError> unreadable() {
  return std::unexpected(CandidateError{CandidateError::Unreadable, {}});
}

struct Directory {
  std::size_t start = 0;  // of the central directory in the bytes held
  std::uint64_t count = 0;
  std::uint64_t shift = 0;  // length of data in front of the archive
};

struct End32 {
  std::uint16_t disk, cd_disk, disk_entries, total_entries;
  std::uint32_t cd_size, cd_offset;
};

// Finds the central directory where the recorded offset is shifted by data in front.
std::expected<Directory, CandidateError> locate(const Source& src, std::uint64_t cd_offset,
                                                std::uint64_t cd_size, std::uint64_t count,
                                                std::size_t cd_end) {
  Directory dir;
  dir.count = count;
  dir.shift = cd_end - cd_size - cd_offset;
  dir.start = cd_end - static_cast<std::size_t>(cd_size);
  if (count == 0) return dir;
  if (src.u32_at(dir.start) == kCentralHeaderSig) return dir;
  if (src.u32_at(cd_offset) == kCentralHeaderSig) {
    dir.shift = 0;
    dir.start = static_cast<std::size_t>(cd_offset);
    return dir;
  }
  return detail("No CDFH found");
}

// The work that trying end-record candidates may take, in bytes looked at. A comment may hold
// thousands of fake end records that each lead to the whole central directory; without a
// bound opening such an archive would take time quadratic in its size.
class Budget {
 public:
  explicit Budget(std::size_t archive_size) : left_(archive_size * 4 + (1u << 20)) {}
  // Takes `bytes`; false once the budget is spent.
  bool take(std::size_t bytes) {
    if (bytes > left_) {
      left_ = 0;
      return false;
    }
    left_ -= bytes;
    return true;
  }
  bool spent() const { return left_ == 0; }

 private:
  std::size_t left_;
};

std::expected<Directory, CandidateError> read_end64(const Source& src, const End32& end,
                                                    std::size_t locator_pos, Budget& budget) {
  Cursor loc(src.view(locator_pos + 4, 16), 0);
  std::uint32_t locator_disk = loc.u32();
  std::uint64_t end64_offset = loc.u64();
  std::uint32_t disks = loc.u32();
  if (disks > 1 || locator_disk != 0) return detail("Multi-disk ZIP files are not supported");
  if (end64_offset > locator_pos || locator_pos - end64_offset < kEnd64MinSize) {
    return detail("Invalid EOCD64 Locator CD offset");
  }
  // Data in front of the archive moves the record later than recorded: search from where it
  // would stand directly before the locator back to the recorded offset.
  std::size_t pos = locator_pos - kEnd64MinSize;
  for (;;) {
    if (src.u32_at(pos) == kEnd64Sig) break;
    if (pos == end64_offset) return detail("Could not find EOCD64");
    if (!budget.take(1)) return unreadable();
    --pos;
  }
  Cursor c(src.view(pos + 4, 52), 0);
  std::uint64_t record_size = c.u64();
  if (record_size < kEnd64MinSize - 12) return detail("Low EOCD64 record size");
  if (record_size > locator_pos - pos - 12) return detail("EOCD64 extends beyond EOCD64 locator");
  c.u16();  // version made by
  c.u16();  // version needed
  std::uint32_t disk = c.u32();
  std::uint32_t cd_disk = c.u32();
  std::uint64_t disk_entries = c.u64();
  std::uint64_t total_entries = c.u64();
  std::uint64_t cd_size = c.u64();
  std::uint64_t cd_offset = c.u64();
  if (disk != locator_disk) return detail("Invalid EOCD64: inconsistency with Locator data");
  if (cd_disk != 0) return detail("Multi-disk ZIP files are not supported");
  if (disk_entries != total_entries ||
      (end.total_entries != 0xFFFF && end.total_entries != total_entries)) {
    return detail("Invalid EOCD64: inconsistent number of files");
  }
  std::uint64_t shift = pos - end64_offset;
  if (cd_offset > end64_offset || cd_size > end64_offset - cd_offset) {
    return detail("Invalid EOCD64: inconsistent length");
  }
  return locate(src, cd_offset, cd_size, total_entries,
                static_cast<std::size_t>(cd_offset + cd_size + shift));
}

// The directory that an end record at `pos` describes.
std::expected<Directory, CandidateError> read_end(const Source& src, std::size_t pos,
                                                  Budget& budget) {
  Cursor c(src.view(pos + 4, kEndSize - 4), 0);
  End32 end{c.u16(), c.u16(), c.u16(), c.u16(), c.u32(), c.u32()};
  std::uint16_t comment_length = c.u16();
  if (comment_length > src.size() - pos - kEndSize) {
    return detail("EOCD comment exceeds file boundary");
  }
  if (pos >= kEnd64LocatorSize && src.u32_at(pos - kEnd64LocatorSize) == kEnd64LocatorSig) {
    return read_end64(src, end, pos - kEnd64LocatorSize, budget);
  }
  if (end.disk != 0 || end.cd_disk != 0 || end.disk_entries != end.total_entries) {
    return detail("Multi-disk ZIP files are not supported");
  }
  if (std::uint64_t{end.cd_offset} + end.cd_size > pos) {
    return detail("Invalid CDFH offset in EOCD");
  }
  return locate(src, end.cd_offset, end.cd_size, end.total_entries, pos);
}

// Takes the fields that the ZIP64 extra field holds for the ones saturated in the header.
bool apply_zip64(std::span<const std::uint8_t> body, Entry& entry, bool need_size,
                 bool need_compressed, bool need_offset) {
  Cursor c(body, 0);
  if (need_size) entry.uncompressed_size = c.u64();
  if (need_compressed) entry.compressed_size = c.u64();
  if (need_offset) entry.header_offset = c.u64();
  return c.ok();
}

std::string decode_name(std::span<const std::uint8_t> raw, std::uint16_t flags,
                        std::span<const std::uint8_t> extra) {
  std::string name = (flags & kFlagUtf8) ? utf8_lossy(raw) : cp437_to_utf8(raw);
  Cursor c(extra, 0);
  while (c.ok() && c.pos() + 4 <= extra.size()) {
    std::uint16_t id = c.u16();
    std::uint16_t size = c.u16();
    auto body = c.bytes(size);
    if (!c.ok()) break;
    if (id == kUnicodePathExtraId && size >= 5 && body[0] == 1) {
      Cursor b(body, 1);
      if (b.u32() == crc32(0, raw)) name = utf8_lossy(body.subspan(5));
    }
  }
  return name;
}

std::expected<Entry, CandidateError> read_central_header(const Source& src, Cursor& c,
                                                         const Directory& dir) {
  if (c.u32() != kCentralHeaderSig) return c.ok() ? unreadable() : io_error();
  Entry entry;
  c.u16();  // version made by
  c.u16();  // version needed
  entry.flags = c.u16();
  entry.method = c.u16();
  c.u32();  // time and date
  entry.crc32 = c.u32();
  entry.compressed_size = c.u32();
  entry.uncompressed_size = c.u32();
  std::uint16_t name_length = c.u16();
  std::uint16_t extra_length = c.u16();
  std::uint16_t comment_length = c.u16();
  c.u16();  // disk number start
  c.u16();  // internal attributes
  c.u32();  // external attributes
  entry.header_offset = c.u32();
  auto raw_name = c.bytes(name_length);
  auto extra = c.bytes(extra_length);
  c.bytes(comment_length);
  if (!c.ok()) return io_error();

  bool need_size = entry.uncompressed_size == 0xFFFFFFFF;
  bool need_compressed = entry.compressed_size == 0xFFFFFFFF;
  bool need_offset = entry.header_offset == 0xFFFFFFFF;
  if (need_size || need_compressed || need_offset) {
    Cursor e(extra, 0);
    bool found = false;
    while (e.ok() && e.pos() + 4 <= extra.size()) {
      std::uint16_t id = e.u16();
      auto body = e.bytes(e.u16());
      if (e.ok() && id == kZip64ExtraId) {
        found = apply_zip64(body, entry, need_size, need_compressed, need_offset);
        break;
      }
    }
    if (!found) return unreadable();
  }
  entry.name = decode_name(raw_name, entry.flags, extra);

  // The local header must lie before the central directory and carry its signature.
  std::uint64_t local = entry.header_offset + dir.shift;
  if (local < entry.header_offset || local >= dir.start || dir.start - local < 4 ||
      src.u32_at(local) != kLocalHeaderSig) {
    return unreadable();
  }
  entry.header_offset = local;
  return entry;
}

// Reads the whole central directory; repeated names keep the place of their first record and
// the content of their last.
// `readable` receives the number of records read before a failure.
std::expected<std::vector<Entry>, CandidateError> read_directory(const Source& src,
                                                                 const Directory& dir,
                                                                 Budget& budget,
                                                                 std::uint64_t& readable) {
  readable = 0;
  // Every record takes at least 46 bytes, which bounds a count that cannot be true.
  if (dir.count > (src.size() - dir.start) / kCentralHeaderSize) return io_error();
  std::vector<Entry> entries;
  std::unordered_map<std::string, std::size_t> by_name;
  entries.reserve(static_cast<std::size_t>(dir.count));
  by_name.reserve(static_cast<std::size_t>(dir.count));
  // The local header signatures are looked up through `view`, which leaves this one in place.
  Cursor c(src.suffix(dir.start), 0);
  for (std::uint64_t i = 0; i < dir.count; ++i) {
    std::size_t before = c.pos();
    auto entry = read_central_header(src, c, dir);
    if (!budget.take(c.pos() - before + kCentralHeaderSize)) return unreadable();
    if (!entry) return std::unexpected(entry.error());
    readable = i + 1;
    auto [it, fresh] = by_name.try_emplace(entry->name, entries.size());
    if (fresh) {
      entries.push_back(std::move(*entry));
    } else {
      entries[it->second] = std::move(*entry);
    }
  }
  return entries;
}

}  // namespace

bool Entry::is_folder() const {
  return is_folder_name(name);
}

std::optional<std::string> Entry::safe_path() const {
  return safe_relative_path(name);
}

namespace {

// The last position in [first, pos] where an end record's signature starts. An archive without
// an end record makes the search walk 64 KiB, so it looks a page at a time for the signature's
// first byte instead of reading four bytes at every position.
std::optional<std::size_t> last_end_signature(const Source& src, std::size_t first,
                                              std::size_t pos) {
  constexpr std::size_t kPositions = 4096 - 3;  // a page of bytes holds this many whole signatures
  constexpr auto byte = [](int shift) { return static_cast<std::uint8_t>(kEndSig >> shift); };
  constexpr std::array<std::uint8_t, 4> kSig = {byte(0), byte(8), byte(16), byte(24)};
  for (;;) {
    const std::size_t lo = pos - first >= kPositions ? pos + 1 - kPositions : first;
    const auto bytes = src.view(lo, pos - lo + 4);
    const std::size_t count = bytes.size() >= 4 ? std::min(bytes.size() - 3, pos - lo + 1) : 0;
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < count;) {
      const void* hit = std::memchr(bytes.data() + i, kSig[0], count - i);
      if (!hit) break;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
      if (std::equal(kSig.begin() + 1, kSig.end(),
                     bytes.begin() + static_cast<std::ptrdiff_t>(i) + 1))
        found = i;
      ++i;
    }
    if (found) return lo + *found;
    if (lo == first) return std::nullopt;
    pos = lo - 1;
  }
}

}  // namespace

Result<Archive> Archive::open(Source source) {
  const Source& src = source;
  std::optional<std::string> reported;
  if (src.size() >= kEndSize) {
    std::size_t last = static_cast<std::size_t>(src.size()) - kEndSize;
    std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
    Budget budget(static_cast<std::size_t>(src.size()));
    // A directory that failed at its n-th record fails again for any count beyond n: many
    // end records leading to one directory cost one reading of it.
    std::map<std::pair<std::size_t, std::uint64_t>, std::pair<std::uint64_t, CandidateError>>
        failed;
    // From the end backwards: the comment may hold anything, an end signature included. Once
    // the budget is spent, no earlier candidate is tried.
    std::optional<std::size_t> next = last_end_signature(src, first, last);
    for (; next && !budget.spent();
         next = *next > first ? last_end_signature(src, first, *next - 1) : std::nullopt) {
      const std::size_t pos = *next;
      auto dir = read_end(src, pos, budget);
      std::expected<std::vector<Entry>, CandidateError> entries =
          std::unexpected(dir ? CandidateError{CandidateError::Unreadable, {}} : dir.error());
      if (dir) {
        auto key = std::pair(dir->start, dir->shift);
        auto known = failed.find(key);
        if (known != failed.end() && dir->count > known->second.first) {
          entries = std::unexpected(known->second.second);
        } else {
          std::uint64_t readable = 0;
          entries = read_directory(src, *dir, budget, readable);
          if (!entries) failed.insert_or_assign(key, std::pair(readable, entries.error()));
        }
      }
      if (entries) return Archive(std::move(source), std::move(*entries));
      const CandidateError& error = entries.error();
      if (error.kind == CandidateError::Detail) {
        reported = "invalid Zip archive: " + error.text;
      } else if (error.kind == CandidateError::Io) {
        reported = error.text;
      }
    }
  }
  return fail(reported.value_or("invalid Zip archive: Could not find EOCD"));
}

Result<Entry> Archive::entry(std::size_t index) const {
  const Entry& entry = entries_.at(index);
  if (entry.flags & kFlagEncrypted) {
    return fail("unsupported Zip archive: Password required to decrypt file");
  }
  if (!is_supported_method(entry.method)) {
    return fail("unsupported Zip archive: Compression method not supported");
  }
  return entry;
}

}  // namespace kwenlo::zip
