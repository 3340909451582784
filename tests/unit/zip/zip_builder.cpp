/*
 * Produces ZIP archive bytes for tests. Content is compressed by method number with zlib, libbz2,
 * liblzma or libzstd. build_zip then writes, for each entry, a local header followed by its data,
 * and gathers the matching central-directory record as it goes. It closes with the central
 * directory and the end records, including ZIP64 ones when asked. Each TestEntry override (data,
 * CRC, recorded size, local name) replaces what would otherwise be derived from the content, so
 * tests can plant mismatches. zeros_entry builds very large deflated entries cheaply by repeating
 * one flushed piece and combining CRCs.
 */
#include "unit/zip/zip_builder.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kwenlo::zip::testing {
namespace {

// Writes the low `width` bytes of value little-endian, the byte order of every ZIP integer field.
// Higher bytes are dropped, so width 2 keeps only value & 0xFFFF.
void put(Bytes& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void put(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}
void put(Bytes& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

std::uint32_t crc_of(const std::string& text) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

}  // namespace

Bytes deflate_raw(const std::string& content, int level, int strategy) {
  z_stream s{};
  // Negative window bits ask zlib for raw deflate, with no zlib header or Adler-32 trailer, which
  // is how ZIP stores it.
  deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, strategy);
  // deflateBound sizes the output so a single Z_FINISH call can complete the stream; any result
  // other than Z_STREAM_END throws.
  Bytes out(deflateBound(&s, content.size()));
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  s.avail_in = static_cast<uInt>(content.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

namespace {

Bytes bzip2(const std::string& content) {
  // libbz2's worst-case output size: input plus one percent plus 600 bytes. The call then lowers
  // size to the bytes actually written.
  unsigned int size = static_cast<unsigned int>(content.size() + content.size() / 100 + 600);
  Bytes out(size);
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                               const_cast<char*>(content.data()),
                               static_cast<unsigned int>(content.size()), 9, 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2");
  }
  out.resize(size);
  return out;
}

// ZIP's LZMA layout: version 2 bytes, properties size 2 bytes, properties, raw LZMA1 data with
// the end marker (flag bit 1).
Bytes lzma_zip(const std::string& content) {
  lzma_options_lzma options{};
  lzma_lzma_preset(&options, 6);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // The second 16-bit field is 5, matching the five property bytes encoded next.
  Bytes out = {0x10, 0x02, 0x05, 0x00};
  std::uint8_t props[5];
  if (lzma_properties_encode(&filters[0], props) != LZMA_OK) throw std::runtime_error("lzma");
  out.insert(out.end(), props, props + 5);
  // Room for one and a half times the input plus 1 KiB. Any status other than LZMA_OK throws, and
  // pos ends at the count of bytes written.
  Bytes raw(content.size() + content.size() / 2 + 1024);
  std::size_t pos = 0;
  if (lzma_raw_buffer_encode(filters, nullptr,
                             reinterpret_cast<const std::uint8_t*>(content.data()), content.size(),
                             raw.data(), &pos, raw.size()) != LZMA_OK) {
    throw std::runtime_error("lzma");
  }
  out.insert(out.end(), raw.begin(), raw.begin() + static_cast<long>(pos));
  return out;
}

Bytes xz(const std::string& content) {
  // An xz container with a CRC-64 check at preset 6; the buffer bound guarantees room for the
  // whole stream.
  Bytes out(lzma_stream_buffer_bound(content.size()));
  std::size_t pos = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const std::uint8_t*>(content.data()), content.size(),
                              out.data(), &pos, out.size()) != LZMA_OK) {
    throw std::runtime_error("xz");
  }
  out.resize(pos);
  return out;
}

Bytes zstd(const std::string& content) {
  Bytes out(ZSTD_compressBound(content.size()));
  std::size_t n = ZSTD_compress(out.data(), out.size(), content.data(), content.size(), 19);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  out.resize(n);
  return out;
}

}  // namespace

// ZIP method numbers: 0 stored, 8 deflate, 12 bzip2, 14 LZMA, 93 zstd, 95 xz. Any other number
// returns the content unchanged.
Bytes compress(std::uint16_t method, const std::string& content, int deflate_level) {
  switch (method) {
    case 0:
      return to_bytes(content);
    case 8:
      return deflate_raw(content, deflate_level, Z_DEFAULT_STRATEGY);
    case 12:
      return bzip2(content);
    case 14:
      return lzma_zip(content);
    case 93:
      return zstd(content);
    case 95:
      return xz(content);
    default:
      return to_bytes(content);  // the test supplies its own data for other methods
  }
}

Bytes build_zip(const std::vector<TestEntry>& entries, const ArchiveOptions& options) {
  Bytes archive;
  Bytes central;
  for (const TestEntry& e : entries) {
    // Supplied data wins over compression, while the CRC and sizes still come from content unless
    // they are overridden too. This lets a test pair any bytes with any header.
    Bytes data = e.data ? *e.data : compress(e.method, e.content);
    std::uint16_t flags = e.flags;
    // Flag bit 1 tells readers the LZMA data ends with an end marker, which lzma_zip writes. It is
    // set only when the builder made the data itself.
    if (e.method == 14 && !e.data) flags |= 0x0002;
    std::uint32_t crc = e.crc.value_or(crc_of(e.content));
    const std::uint64_t recorded = e.recorded_size.value_or(e.content.size());
    std::uint64_t offset = archive.size();
    const std::string& local_name = e.local_name.empty() ? e.name : e.local_name;
    // In ZIP64 mode every 32-bit size and offset field holds 0xFFFFFFFF, and the real values move
    // into the 0x0001 extra field.
    std::uint32_t small32 = options.zip64 ? 0xFFFFFFFF : 0;

    put(archive, 0x04034b50, 4);
    put(archive, options.zip64 ? 45 : 20, 2);
    put(archive, flags, 2);
    put(archive, e.method, 2);
    put(archive, 0, 4);  // time, date
    put(archive, crc, 4);
    put(archive, options.zip64 ? small32 : data.size(), 4);
    put(archive, options.zip64 ? small32 : recorded, 4);
    put(archive, local_name.size(), 2);
    // The local extra length is 20: a 4-byte field head, then the uncompressed and compressed
    // sizes of 8 bytes each.
    put(archive, options.zip64 ? 20 : 0, 2);
    put(archive, local_name);
    if (options.zip64) {
      put(archive, 0x0001, 2);
      put(archive, 16, 2);
      put(archive, recorded, 8);
      put(archive, data.size(), 8);
    }
    put(archive, data);

    std::string extra = e.extra;
    if (options.zip64) {
      Bytes z;
      put(z, 0x0001, 2);
      put(z, 24, 2);
      put(z, recorded, 8);
      put(z, data.size(), 8);
      put(z, offset, 8);
      // The central ZIP64 field also carries the local header offset, 24 data bytes in all, and
      // goes before any extra the test supplied.
      extra = to_string(z) + extra;
    }
    put(central, 0x02014b50, 4);
    put(central, 0x031e, 2);  // made by: Unix
    put(central, options.zip64 ? 45 : 20, 2);
    put(central, flags, 2);
    put(central, e.method, 2);
    put(central, 0, 4);
    put(central, crc, 4);
    put(central, options.zip64 ? small32 : data.size(), 4);
    put(central, options.zip64 ? small32 : recorded, 4);
    put(central, e.name.size(), 2);
    put(central, extra.size(), 2);
    put(central, 0, 2);  // comment
    put(central, 0, 2);  // disk
    put(central, 0, 2);  // internal attributes
    put(central, e.external, 4);
    put(central, options.zip64 ? small32 : offset, 4);
    put(central, e.name);
    put(central, extra);
  }
  // Offset where the central directory begins, recorded in the end records.
  std::uint64_t cd_offset = archive.size();
  put(archive, central);
  if (options.zip64) {
    std::uint64_t end64 = archive.size();
    // The ZIP64 end record's size field, 44, counts the bytes after that field. The locator that
    // follows points back to end64 and gives one disk in total.
    put(archive, 0x06064b50, 4);
    put(archive, 44, 8);
    put(archive, 45, 2);
    put(archive, 45, 2);
    put(archive, 0, 4);
    put(archive, 0, 4);
    put(archive, entries.size(), 8);
    put(archive, entries.size(), 8);
    put(archive, central.size(), 8);
    put(archive, cd_offset, 8);
    put(archive, 0x07064b50, 4);
    put(archive, 0, 4);
    put(archive, end64, 8);
    put(archive, 1, 4);
  }
  put(archive, 0x06054b50, 4);
  put(archive, 0, 2);
  put(archive, 0, 2);
  // In ZIP64 mode the classic end record's counts, size and offset are saturated, which sends
  // readers to the ZIP64 record.
  put(archive, options.zip64 ? 0xFFFF : entries.size(), 2);
  put(archive, options.zip64 ? 0xFFFF : entries.size(), 2);
  put(archive, options.zip64 ? 0xFFFFFFFF : central.size(), 4);
  put(archive, options.zip64 ? 0xFFFFFFFF : cd_offset, 4);
  put(archive, options.comment.size(), 2);
  put(archive, options.comment);
  // Offsets are not adjusted for a prefix, so they stay relative to the archive's own start.
  if (options.prefix.empty()) return archive;
  Bytes prefixed = to_bytes(options.prefix);
  put(prefixed, archive);
  return prefixed;
}

TestEntry zeros_entry(const std::string& name, std::uint64_t mebibytes) {
  constexpr std::size_t kMiB = 1 << 20;
  const std::string zeros(kMiB, '\0');
  z_stream s{};
  deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  Bytes piece(deflateBound(&s, zeros.size()) + 16);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  s.avail_in = static_cast<uInt>(zeros.size());
  s.next_out = piece.data();
  s.avail_out = static_cast<uInt>(piece.size());
  // A full flush ends the piece on a byte boundary without a final block and resets the history,
  // so copies of the piece can be laid end to end.
  deflate(&s, Z_FULL_FLUSH);
  piece.resize(s.total_out);
  deflateEnd(&s);
  Bytes stream;
  stream.reserve(piece.size() * mebibytes + 2);
  for (std::uint64_t i = 0; i < mebibytes; ++i) put(stream, piece);
  put(stream, Bytes{0x03, 0x00});  // an empty final block with the fixed codes
  // The CRC-32 of the zeros by doubling that of one MiB, rather than over gigabytes.
  uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), kMiB);
  uLong whole = crc32(0, nullptr, 0);
  // Binary doubling: crc holds the CRC of `length` bytes of zeros and is combined with itself each
  // round. whole takes it in for each set bit of mebibytes, so 5 MiB combines the 1 MiB and 4 MiB
  // values. Because every byte is zero, the order of the parts does not matter.
  for (std::uint64_t bit = 1, length = kMiB; bit <= mebibytes; bit <<= 1, length <<= 1) {
    if (mebibytes & bit) whole = ::crc32_combine(whole, crc, static_cast<z_off_t>(length));
    crc = ::crc32_combine(crc, crc, static_cast<z_off_t>(length));
  }
  // content stays empty, so the CRC and recorded size must be given here; build_zip would
  // otherwise derive both from the empty content.
  return {.name = name,
          .method = 8,
          .crc = static_cast<std::uint32_t>(whole),
          .data = std::move(stream),
          .recorded_size = mebibytes * kMiB};
}

std::string unicode_path_extra(const std::string& raw, const std::string& utf8,
                               std::optional<std::uint32_t> crc) {
  Bytes field;
  put(field, 0x7075, 2);
  // The data size counts one version byte, four CRC bytes and the UTF-8 name. The CRC is of the
  // raw stored name.
  put(field, 5 + utf8.size(), 2);
  field.push_back(1);
  put(field, crc.value_or(crc_of(raw)), 4);
  put(field, utf8);
  return to_string(field);
}

Bytes to_bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
std::string to_string(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

Bytes read_fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(KWENLO_SOURCE_DIR) / "tests/fixtures/zip" / name,
                   std::ios::binary);
  // A fixture that cannot be opened throws instead of yielding empty bytes.
  if (!in) throw std::runtime_error("missing fixture " + name);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  // Truncation replaces any existing file's contents.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kwenlo::zip::testing
